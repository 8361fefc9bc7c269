// The completion bonuses of a won game: height and remaining time.
#pragma once

#include <cstdint>

// (17 - ballRow) x 100, multiplied by 2, 3 or 4 from 1000, 1500 and 2000 on.
struct HeightBonus {
    int16_t height;  // before multiplying, as the panel shows it
    int16_t factor;  // 1 when not multiplied
    int16_t bonus;
};
HeightBonus HeightBonusAt(int16_t ballRow);

// 5 points for every time unit left, counted down one at a time.
constexpr int16_t kTimeBonusPerUnit = 5;
int16_t TimeBonusFor(int16_t timeLeft);

// The score once both bonuses of the position reached are added, as the
// completion screen adds them (each widened with its sign). Changes nothing.
int32_t ScoreWithBonuses();
