#include "board/store.h"

QueuedJob BoundJob(int64_t queued, int64_t ofClient,
                   const std::vector<std::pair<int64_t, int64_t>>& spent, const JobLimits& limits,
                   int64_t nowMs) {
    // A queue holds its limit for about as long as a few playbacks take.
    constexpr int64_t kQueueRetryMs = 10000;
    QueuedJob q;
    int64_t cpu = 0;
    for (const auto& [at, ms] : spent)
        cpu += ms;
    if (cpu >= limits.cpuMsPerMinute) {
        // Sent again once enough of the minute's playbacks have aged out of it.
        q.kind = QueuedJob::Kind::CpuSpent;
        for (const auto& [at, ms] : spent) {
            cpu -= ms;
            if (cpu < limits.cpuMsPerMinute) {
                q.retryAfterMs = at + 60000 - nowMs;
                break;
            }
        }
    } else if (ofClient >= limits.perClient) {
        q.kind = QueuedJob::Kind::ClientFull;
        q.retryAfterMs = kQueueRetryMs;
    } else if (queued >= limits.queued) {
        q.kind = QueuedJob::Kind::Full;
        q.retryAfterMs = kQueueRetryMs;
    }
    if (q.retryAfterMs < 1000 && q.kind != QueuedJob::Kind::Added)
        q.retryAfterMs = 1000;
    return q;
}
