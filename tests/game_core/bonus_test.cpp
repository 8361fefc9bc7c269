#include "game/bonus.h"

#include <gtest/gtest.h>

#include "game/state.h"

namespace {

struct HeightCase {
    int16_t ballRow;
    int16_t height, factor, bonus;
};

TEST(Bonus, HeightIsMultipliedFromAThousandOn) {
    const HeightCase cases[] = {
        {17, 0, 1, 0},      {8, 900, 1, 900},    {7, 1000, 2, 2000},    {3, 1400, 2, 2800},
        {2, 1500, 3, 4500}, {-3, 2000, 4, 8000}, {-10, 2700, 4, 10800},
    };
    for (const HeightCase& c : cases) {
        const HeightBonus got = HeightBonusAt(c.ballRow);
        EXPECT_EQ(got.height, c.height) << c.ballRow;
        EXPECT_EQ(got.factor, c.factor) << c.ballRow;
        EXPECT_EQ(got.bonus, c.bonus) << c.ballRow;
    }
}

TEST(Bonus, ScoreWithBothBonusesAddsThemWithTheirSign) {
    const struct {
        int32_t score;
        int16_t ballRow, timeLeft;
        int32_t expected;
    } cases[] = {
        {765 - 185, 17, 37, 765},  // the floor level's goal: time only
        {1000, 7, 0, 3000},        // no time left, no time bonus
        {1000, 7, -1, 3000},       // nor below 0
        // Ten thousand units left make 50000 points, which 16 bits hold
        // only as -15536; the panel has always added that.
        {0, 17, 10000, -15536},
    };
    for (const auto& c : cases) {
        ResetGameState();
        game.score = c.score;
        game.ballRow = c.ballRow;
        game.timeLeft = c.timeLeft;
        EXPECT_EQ(ScoreWithBonuses(), c.expected) << c.ballRow << " " << c.timeLeft;
        EXPECT_EQ(game.timeLeft, c.timeLeft);
    }
}

}  // namespace
