// The queue of recordings waiting for their playback: the workers that play
// them and the collector that hands each answer to the client waiting for
// it. Both sleep until there is something to do: a job queued or an answer
// finished here, a notification from another server of the database, a
// waiter's deadline, or the slow fallback look for a notification missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/answers.h"
#include "board/board.h"

using nlohmann::json;

namespace {

// A job taken but not finished for this long belonged to a server that died.
constexpr int64_t kStaleJobMs = 10 * 60 * 1000;
// Expired sessions and old verdicts are swept this often, when anything
// was written since the last sweep.
constexpr int64_t kSweepEveryMs = 60 * 1000;
// A worker whose database failed tries again after this.
constexpr auto kRetryAfterFailure = std::chrono::seconds(1);

using Steady = std::chrono::steady_clock;

HttpResponse Busy(int64_t retryAfterMs, const std::string& words) {
    HttpResponse r = Error(503, words);
    r.headers.emplace_back("Retry-After",
                           std::to_string(std::max<int64_t>(1, (retryAfterMs + 999) / 1000)));
    return r;
}

HttpResponse Stopping() {
    return Busy(10000, "the server is stopping; submit the recording again");
}

HttpResponse FromAnswer(const BoardAnswer& answer) {
    return Json(answer.status, json::parse(answer.body, nullptr, false));
}

}  // namespace

void Board::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return;
    running_ = true;
    // Jobs left by an earlier run are looked for at once.
    lastLook_ = Steady::now() - std::chrono::milliseconds(options_.fallbackLookMs);
    store_.WatchJobs([this] { JobsArrived(); }, [this] { AnswersArrived(); });
    for (int k = 0; k < options_.workers; ++k)
        threads_.emplace_back([this] { Work(); });
    threads_.emplace_back([this] { Collect(); });
    retention_.Start();
}

void Board::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        running_ = false;
    }
    retention_.Stop();
    store_.StopWatching();
    jobsAdded_.notify_all();
    answersReady_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    // Clients still waiting are told, not left hanging.
    std::vector<std::pair<int64_t, std::function<void(HttpResponse)>>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [ticket, w] : waiters_)
            left.emplace_back(w.job, std::move(w.done));
        waiters_.clear();
    }
    Leave(left, Stopping());
}

void Board::JobsArrived() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        AddLook();
    }
    jobsAdded_.notify_one();
}

void Board::AnswersArrived() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answerSignals_;
    }
    answersReady_.notify_one();
}

void Board::Enqueue(const BoardJob& job, uint64_t exchange,
                    std::function<void(HttpResponse)> done) {
    const QueuedJob q = store_.QueueJob(job, options_.jobLimits, job.receivedMs);
    switch (q.kind) {
        case QueuedJob::Kind::Answered:
            // Played a while ago: the same verdict, without playing it again.
            return done(FromAnswer(q.answer));
        case QueuedJob::Kind::Full:
            metrics_.RateLimited("queue");
            return done(Busy(q.retryAfterMs,
                             "the board has more recordings to play than it "
                             "queues; send it again later"));
        case QueuedJob::Kind::ClientFull:
            metrics_.RateLimited("client-queue");
            return done(Busy(q.retryAfterMs,
                             "recordings from this address are still waiting "
                             "their turn; send it again later"));
        case QueuedJob::Kind::CpuSpent:
            metrics_.RateLimited("cpu");
            return done(Busy(q.retryAfterMs,
                             "the playbacks of this address used their share of "
                             "the board for this minute; send it again later"));
        case QueuedJob::Kind::Added:
        case QueuedJob::Kind::Joined:
            break;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running_) {
            // A request read to its end while the board stops: nobody would
            // answer it after Stop has told the waiters, so it is told now.
            lock.unlock();
            return Leave({{q.id, std::move(done)}}, Stopping());
        }
        waiters_[nextTicket_++] = {q.id, exchange, job.receivedMs + options_.answerWaitMs,
                                   std::move(done)};
        ++writes_;
        if (q.kind == QueuedJob::Kind::Added)
            AddLook();
        // The job may have finished, elsewhere, before this waiter was here to hear it.
        ++answerSignals_;
    }
    jobsAdded_.notify_one();
    answersReady_.notify_one();
}

void Board::GiveUp(uint64_t exchange) {
    if (exchange == 0)
        return;
    std::vector<std::pair<int64_t, std::function<void(HttpResponse)>>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->second.exchange == exchange) {
                left.emplace_back(it->second.job, std::move(it->second.done));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Nobody reads it: the connection is gone.
    Leave(left, Error(499, "the client went away"));
}

void Board::Leave(const std::vector<std::pair<int64_t, std::function<void(HttpResponse)>>>& left,
                  const HttpResponse& answer) {
    for (const auto& [job, done] : left) {
        try {
            store_.LeaveJob(job);
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            std::fprintf(stderr, "plimbo-board: leaving a job: %s\n", e.what());
        }
        done(answer);
    }
}

void Board::AddLook() {
    // One look a job said to have come, and no more looks than workers:
    // a worker that finds one asks for the next look itself.
    looksDue_ = std::min<int64_t>(looksDue_ + 1, std::max(1, options_.workers));
}

void Board::Work() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Idle workers sleep until something is said; one of them, the
            // looker, also wakes for the fallback look, so an idle server
            // wakes once a fallback period, not once a worker.
            bool looker = false;
            for (;;) {
                if (!running_)
                    return;
                if (looksDue_ > 0) {
                    --looksDue_;
                    break;
                }
                if (!lookerWaiting_) {
                    lookerWaiting_ = true;
                    looker = true;
                }
                if (!looker) {
                    jobsAdded_.wait(lock);
                    continue;
                }
                const auto due = lastLook_ + std::chrono::milliseconds(options_.fallbackLookMs);
                if (Steady::now() >= due) {
                    lastLook_ = Steady::now();
                    break;
                }
                jobsAdded_.wait_until(lock, due);
            }
            if (looker) {
                // Another idle worker takes the fallback over while this one works.
                lookerWaiting_ = false;
                jobsAdded_.notify_one();
            }
        }
        std::optional<BoardJob> job;
        try {
            const int64_t now = Now();
            job = store_.TakeJob(now, now - kStaleJobMs);
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            std::fprintf(stderr, "plimbo-board: taking a job: %s\n", e.what());
            std::unique_lock<std::mutex> lock(mutex_);
            jobsAdded_.wait_for(lock, kRetryAfterFailure, [this] { return !running_; });
            AddLook();  // the look it owed, again
            continue;
        }
        if (!job) {
            std::lock_guard<std::mutex> lock(mutex_);
            lastLook_ = Steady::now();
            continue;
        }
        // There may be more: the next idle worker looks too.
        JobsArrived();
        const auto started = Steady::now();
        Verdict verdict;
        BoardAnswer answer;
        try {
            verdict = Verify(options_.verifier, job->recording);
            metrics_.Verification(std::chrono::duration<double>(Steady::now() - started).count());
            answer = Decide(*job, verdict);
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            std::fprintf(stderr, "plimbo-board: verifying: %s\n", e.what());
            // The run may well be good: a retryable answer (the server adds
            // Retry-After), so the client sends it again rather than drop it.
            answer = {503, json{{"error", "the board's database failed; try again"}}.dump()};
        }
        try {
            store_.FinishJob(job->id, answer, static_cast<int64_t>(verdict.cpuSeconds * 1000),
                             Now());
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            std::fprintf(stderr, "plimbo-board: finishing a job: %s\n", e.what());
        }
        // Those waiting here have their answer at once.
        std::vector<std::function<void(HttpResponse)>> replies;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++writes_;
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.job == job->id) {
                    replies.push_back(std::move(it->second.done));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& done : replies)
            done(FromAnswer(answer));
    }
}

void Board::Collect() {
    uint64_t seen = 0;
    auto lastLook = Steady::now();
    auto lastSweep = Steady::now();
    uint64_t sweptAt = 0;
    for (;;) {
        std::vector<int64_t> ids;
        std::vector<std::pair<int64_t, std::function<void(HttpResponse)>>> expired;
        bool sweep = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const int64_t now = Now();
            auto wake = Steady::time_point::max();
            for (const auto& [ticket, w] : waiters_)
                wake = std::min(wake, Steady::now() + std::chrono::milliseconds(std::max<int64_t>(
                                                          0, w.deadlineMs - now)));
            if (!waiters_.empty())
                wake =
                    std::min(wake, lastLook + std::chrono::milliseconds(options_.fallbackLookMs));
            if (writes_ != sweptAt)
                wake = std::min(wake, lastSweep + std::chrono::milliseconds(kSweepEveryMs));
            const auto woken = [&] { return !running_ || answerSignals_ != seen; };
            if (wake == Steady::time_point::max())
                answersReady_.wait(lock, woken);
            else
                answersReady_.wait_until(lock, wake, woken);
            if (!running_)
                return;
            const auto steadyNow = Steady::now();
            const bool signalled = answerSignals_ != seen;
            seen = answerSignals_;
            const int64_t later = Now();
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.deadlineMs <= later) {
                    expired.emplace_back(it->second.job, std::move(it->second.done));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
            if (!waiters_.empty() &&
                (signalled ||
                 steadyNow >= lastLook + std::chrono::milliseconds(options_.fallbackLookMs))) {
                for (const auto& [ticket, w] : waiters_)
                    ids.push_back(w.job);
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                lastLook = steadyNow;
            }
            if (writes_ != sweptAt &&
                steadyNow >= lastSweep + std::chrono::milliseconds(kSweepEveryMs)) {
                sweep = true;
                sweptAt = writes_;
                lastSweep = steadyNow;
            }
        }
        Leave(expired, Busy(30000,
                            "the playback is still waiting its turn; submit the same recording "
                            "again later for its answer"));
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        try {
            if (!ids.empty())
                answers = store_.CollectAnswers(ids);
            if (sweep) {
                const int64_t now = Now();
                store_.Sweep(now - kStaleJobMs);
                store_.SweepJobs(now - kVerdictMemoryMs);
            }
        } catch (const std::exception& e) {
            metrics_.DatabaseError();
            std::fprintf(stderr, "plimbo-board: collecting answers: %s\n", e.what());
        }
        std::vector<std::pair<std::function<void(HttpResponse)>, HttpResponse>> replies;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, answer] : answers) {
                for (auto it = waiters_.begin(); it != waiters_.end();) {
                    if (it->second.job == id) {
                        replies.emplace_back(std::move(it->second.done), FromAnswer(answer));
                        it = waiters_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        for (auto& [done, r] : replies)
            done(std::move(r));
    }
}
