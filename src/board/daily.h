// The daily challenge's seeds. A day's seed is a keyed hash of its date with
// a secret only the board knows, given from the day's first second
// (GET /api/daily), so nobody can practise a day's level before it begins.
// The game's own daily seed (port/settings/daily_seed.h) stays for practice without
// a board and never ranks as a day's run.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "board/store.h"

// The first 4 bytes, most significant first, of HMAC-SHA256(key = secret,
// message = "plimbo-daily-YYYY-MM-DD").
uint32_t BoardDailySeed(const std::string& secret, const std::string& day);

// A game of yesterday's seed ranks in yesterday's table when its session
// was given before midnight and it arrived within this long after it.
constexpr int64_t kDailyGraceMs = 30 * 60 * 1000;

// What the board knows of a verified run, to place it in a day's table.
struct DailyClaim {
    uint32_t seed = 0;                 // the seed the game's level was built from
    int64_t receivedMs = 0;            // when the board received the run
    std::optional<int64_t> sessionMs;  // when its own session was given, if it had one
};

class BoardDaily {
  public:
    explicit BoardDaily(BoardStore& store) : store_(store) {}
    // The seed of day (a "YYYY-MM-DD"); reads or makes the board's secret
    // on first use (throws when the store fails).
    uint32_t SeedOf(const std::string& day);
    // The day whose table the run is in, if any.
    std::optional<std::string> DayOf(const DailyClaim& claim);
    // The board's first day: the first day a board asked it of its store
    // (at its start), nowMs being now.
    std::string FirstDay(int64_t nowMs);

  private:
    BoardStore& store_;
    std::mutex mutex_;
    std::string secret_;
    std::string firstDay_;
};
