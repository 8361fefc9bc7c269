#include "game/pickups.h"

#include <gtest/gtest.h>

#include <climits>

#include "core_fixture.h"

namespace {

// Every counter a pickup can touch, so a test can see that only the right
// one changed.
struct Counters {
    int16_t prizeCount, lives, jumpBoost, speedBoost, breakBoost, ghostTime, scoreMultiplier,
        timeLeft;
    bool operator==(const Counters&) const = default;
};

Counters Read() {
    return {game.prizeCount, game.lives,     game.jumpBoost,       game.speedBoost,
            game.breakBoost, game.ghostTime, game.scoreMultiplier, game.timeLeft};
}

void Write(const Counters& c) {
    game.prizeCount = c.prizeCount;
    game.lives = c.lives;
    game.jumpBoost = c.jumpBoost;
    game.speedBoost = c.speedBoost;
    game.breakBoost = c.breakBoost;
    game.ghostTime = c.ghostTime;
    game.scoreMultiplier = c.scoreMultiplier;
    game.timeLeft = c.timeLeft;
}

constexpr Counters kStart{0, 3, 0, 0, 0, 0, 2, 250};

struct PickupCase {
    int16_t code;
    int16_t Counters::*field;  // nullptr: no counter changes
    int16_t before;
    int16_t after;
    int points;
    int16_t mark;  // left in the cell; the code itself when nothing is taken
};

const PickupCase kPickups[] = {
    {kTilePrize, &Counters::prizeCount, 0, 1, 500, 25},
    {kTileExtraLife, &Counters::lives, 3, 4, 400, 23},
    {kTileJumpBoost, &Counters::jumpBoost, 0, 1, 100, 21},
    {kTileJumpBoost, &Counters::jumpBoost, 2, 2, 100, 21},
    {kTileSpeedBoost, &Counters::speedBoost, 1, 2, 200, 22},
    {kTileSpeedBoost, &Counters::speedBoost, 2, 2, 200, 22},
    {kTileBreakBoost, &Counters::breakBoost, 0, 1, 200, 22},
    {kTileBreakBoost, &Counters::breakBoost, 2, 2, 200, 22},
    {kTileGhost, &Counters::ghostTime, 0, 20, 400, 24},
    {kTileGhost, &Counters::ghostTime, 7, 20, 400, 24},
    {kTileCoin100, nullptr, 0, 0, 100, 21},
    {kTileCoin200, nullptr, 0, 0, 200, 22},
    {kTileCoin300, nullptr, 0, 0, 300, 23},
    {kTileCoin400, nullptr, 0, 0, 400, 24},
    {kTileCoin500, nullptr, 0, 0, 500, 25},
    {kTileDoubler, &Counters::scoreMultiplier, 2, 4, 500, 25},
    {kTileDoubler, &Counters::scoreMultiplier, 16, 32, 500, 25},
    {kTileDoubler, &Counters::scoreMultiplier, 1, 2, 500, 25},
    {kTileTimeBonus, &Counters::timeLeft, 3, 18, 300, 23},
    {kTileTimeBonus, &Counters::timeLeft, 0, 15, 300, 23},
    {kTileTimeBonus, &Counters::timeLeft, 250, 265, 300, 23},
    // Never placed, though in the pickup band: nothing happens.
    {43, nullptr, 0, 0, 0, 43},
    {46, nullptr, 0, 0, 0, 46},
    {49, nullptr, 0, 0, 0, 49},
    // Outside the band.
    {kTileMark300, nullptr, 0, 0, 0, kTileMark300},
    {kTileGoalShaft, nullptr, 0, 0, 0, kTileGoalShaft},
    {50, nullptr, 0, 0, 0, 50},
    {kTileBlock, nullptr, 0, 0, 0, kTileBlock},
};

class Pickup : public OpenField, public ::testing::WithParamInterface<PickupCase> {};

// The ball exactly on the pickup's cell: four corners, one cell, taken once.
TEST_P(Pickup, EffectPointsAndMark) {
    const PickupCase& c = GetParam();
    Counters counters = kStart;
    if (c.field)
        counters.*c.field = c.before;
    Write(counters);
    game.score = 1000;
    Put({{5, 5, c.code}});
    CollectPickups(50, 50);
    if (c.field)
        counters.*c.field = c.after;
    EXPECT_EQ(Read(), counters);
    EXPECT_EQ(game.score, 1000 + c.points);
    EXPECT_EQ(game.tileMap.At(5, 5), c.mark);

    // A mark is no pickup: the same position again takes nothing.
    CollectPickups(50, 50);
    EXPECT_EQ(game.score, 1000 + c.points);
}

INSTANTIATE_TEST_SUITE_P(Codes, Pickup, ::testing::ValuesIn(kPickups));

using Pickups = OpenField;

// A ball straddling four cells takes all four pickups in one call.
TEST_F(Pickups, FourCellsFourPickups) {
    Write(kStart);
    Put({{5, 5, kTileCoin100}, {6, 5, kTileGhost}, {5, 6, kTileTimeBonus}, {6, 6, kTileDoubler}});
    CollectPickups(55, 59);
    EXPECT_EQ(game.score, 100 + 400 + 300 + 500);
    EXPECT_EQ(game.ghostTime, 20);
    EXPECT_EQ(game.timeLeft, 265);
    EXPECT_EQ(game.scoreMultiplier, 4);
    EXPECT_EQ(game.tileMap.At(5, 5), kTileMark100);
    EXPECT_EQ(game.tileMap.At(6, 5), kTileMark400);
    EXPECT_EQ(game.tileMap.At(5, 6), kTileMark300);
    EXPECT_EQ(game.tileMap.At(6, 6), kTileMark500);
}

// Moving right with its top edge one pixel above a row boundary, the ball
// takes pickups of the lower row through its bottom corners, and two
// pickups under its right corners in the same call.
TEST_F(Pickups, RightCornersTakeBothRows) {
    Put({{6, 5, kTileCoin200}, {6, 6, kTileCoin500}});
    CollectPickups(51, 59);
    EXPECT_EQ(game.score, 700);
    EXPECT_EQ(game.tileMap.At(6, 5), kTileMark200);
    EXPECT_EQ(game.tileMap.At(6, 6), kTileMark500);
}

// Above the map the corners read row 0, and the mark goes into row 0 as
// well; beyond the map nothing is read or written.
TEST_F(Pickups, OutsideTheMap) {
    Put({{5, 0, kTileCoin400}});
    CollectPickups(50, -5);
    EXPECT_EQ(game.score, 400);
    EXPECT_EQ(game.tileMap.At(5, 0), kTileMark400);

    const uint32_t version = game.tileMap.version;
    CollectPickups(400, 100);
    CollectPickups(32767, 32767);
    EXPECT_EQ(game.tileMap.version, version);
    EXPECT_EQ(game.score, 400);
}

// A score at the top of its range wraps instead of overflowing.
TEST_F(Pickups, ScoreWrapsAtItsLimit) {
    game.score = INT32_MAX - 50;
    Put({{5, 5, kTileCoin100}});
    CollectPickups(50, 50);
    EXPECT_EQ(game.score, INT32_MIN + 49);
}

}  // namespace
