#include "board/retention.h"

#include <chrono>
#include <cstdio>

namespace {

// Between batches a pause, so a store of millions is gone through without
// holding the database; once caught up, a look an hour for runs that have
// grown old since.
constexpr auto kBetweenBatches = std::chrono::milliseconds(200);
constexpr auto kCaughtUp = std::chrono::hours(1);
constexpr auto kAfterFailure = std::chrono::minutes(1);

}  // namespace

bool InSomeTablesBest(BoardStore& store, const BoardRun& run, int64_t keepBest) {
    if (store.RunsAbove(run, RunTable::kAllTime, keepBest) < keepBest)
        return true;
    if (run.day && store.RunsAbove(run, RunTable::kDaily, keepBest) < keepBest)
        return true;
    return store.RunsAbove(run, RunTable::kPlayed, keepBest) < keepBest;
}

int Retention::Step() {
    // A run looked at is not looked at again by this server: the tables of
    // past days do not change, and one that leaves the all-time best later
    // keeps its bytes until the next start looks again.
    const auto runs = store_.RunsWithRecording(nowMs_() - rule_.keepMs, after_, rule_.batch);
    for (const BoardRun& run : runs) {
        if (!InSomeTablesBest(store_, run, rule_.keepBest))
            store_.DropRecording(run.id);
        after_ = run;
    }
    return static_cast<int>(runs.size());
}

void Retention::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void Retention::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        running_ = false;
    }
    wake_.notify_all();
    thread_.join();
}

void Retention::Run() {
    for (;;) {
        std::chrono::steady_clock::duration pause = kCaughtUp;
        try {
            if (Step() > 0)
                pause = kBetweenBatches;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: retention: %s\n", e.what());
            pause = kAfterFailure;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, pause, [this] { return !running_; }))
            return;
    }
}
