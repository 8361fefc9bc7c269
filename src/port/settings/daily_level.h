// The daily challenge inside a session: every game of a daily session plays
// the day's level, built from the same seed each time rather than from the
// next draw of the generator. The seed is the local one for practice until
// the board's arrives. What is in force changes only at a wait (the recorder
// writes it there, a playback reads it there), so a playback builds the
// same levels.
#pragma once

#include <cstdint>
#include <string>

struct DailyLevel {
    bool have = false;
    std::string day;  // "YYYY-MM-DD"
    uint32_t seed = 0;
};

// From the next game on, a daily game plays day's level built from seed.
void SetDailyLevel(const std::string& day, uint32_t seed);
// The daily level of the game being played (have false: not a daily game).
DailyLevel DailyGame();
