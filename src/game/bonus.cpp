/*
 * Works out the height and time bonuses in wrapped 16-bit steps and adds them to the stored score
 * without changing it.
 */
#include "game/bonus.h"

#include "game/state.h"

// At row 2 the height is 15 x 100 = 1500, so the factor is 3 and the bonus 4500.
HeightBonus HeightBonusAt(int16_t ballRow) {
    const int16_t height = Wrap16(Wrap16(17 - ballRow) * 100);
    int16_t factor = 1;
    if (height >= 2000) {
        factor = 4;
    } else if (height >= 1500) {
        factor = 3;
    } else if (height >= 1000) {
        factor = 2;
    }
    return {height, factor, Wrap16(height * factor)};
}

int16_t TimeBonusFor(int16_t timeLeft) {
    // Zero or negative time skips the loop and gives 0.
    int16_t bonus = 0;
    for (int16_t t = timeLeft; t > 0; --t)
        bonus = Wrap16(bonus + kTimeBonusPerUnit);
    return bonus;
}

int32_t ScoreWithBonuses() {
    const auto widen = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    return static_cast<int32_t>(static_cast<uint32_t>(game.score) +
                                widen(HeightBonusAt(game.ballRow).bonus) +
                                widen(TimeBonusFor(game.timeLeft)));
}
