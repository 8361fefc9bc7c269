// What the game tells a recorded game about itself: the state a recording
// checks along the way and at its end, so a playback that goes another way is
// caught where it first differs.
#pragma once

#include <cstdint>
#include <string>

struct GameSummary {
    int16_t mode = 0;      // the game's mode number
    std::string modeName;  // the last game's mode, for "verified: One Screen, score 4135"
    int32_t score = 0;
    int16_t timeLeft = 0;
    int16_t lives = 0;
    int16_t level = 0;
    // The high-score entry the last finished game made; place 0: none.
    int16_t entryMode = 0;
    int16_t entryPlace = 0;
    std::string entryName;
    int32_t entryScore = 0;
};

// A new game is about to build its level: true with seed set when it is a
// game of a daily session, which plays the day's level every time.
bool PlatformDailyGameSeed(uint32_t& seed);
