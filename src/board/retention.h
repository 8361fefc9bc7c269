// Which recordings the board keeps: every run's while it is younger than
// the days kept, and after that only those of runs in the best of some
// table (all-time, a day's challenge, or the day it was played), so the
// store grows with the tables, not with every game ever sent. The others
// lose their bytes (the run stays and still ranks; its replay is gone),
// a small batch at a time on a thread of its own that sleeps between.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "board/store.h"

struct RetentionRule {
    int64_t keepMs = int64_t{30} * 86400000;
    int64_t keepBest = 100;  // places of each table whose recordings stay
    int batch = 50;          // runs looked at in one go
};

// Whether run stands in the best of one of its tables.
bool InSomeTablesBest(BoardStore& store, const BoardRun& run, int64_t keepBest);

class Retention {
  public:
    Retention(BoardStore& store, RetentionRule rule, std::function<int64_t()> nowMs)
        : store_(store), rule_(rule), nowMs_(std::move(nowMs)) {}
    ~Retention() { Stop(); }
    Retention(const Retention&) = delete;
    Retention& operator=(const Retention&) = delete;

    // One batch: the runs looked at (0 when every run old enough has been).
    // The thread calls it; tests call it alone.
    int Step();
    void Start();
    void Stop();

  private:
    void Run();

    BoardStore& store_;
    RetentionRule rule_;
    std::function<int64_t()> nowMs_;
    std::optional<BoardRun> after_;  // the last run looked at, by accepted time and id
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::thread thread_;
};
