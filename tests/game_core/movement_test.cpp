#include "game/movement.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"

namespace {

struct MoveCase {
    const char* name;
    int16_t col, row, offX, offY;
    int16_t vertSpeed, speedBoost, ghostTime;
    std::vector<Cell> cells;
    int16_t direction;
    int16_t expected;
};

constexpr int16_t B = kTileBlock;

// Ball at column 5, row 10 unless a case says otherwise; its cell spans map
// pixels x 50..59, y 100..109.
const MoveCase kMoves[] = {
    {"RestingOnFloorFallsNowhere", 5, 17, 0, 0, -2, 0, 0, {}, kDirDown, 0},
    {"FallsTheFullSpeed", 5, 10, 0, 0, -10, 0, 0, {}, kDirDown, 10},
    {"BlockRightBelowStopsAFall", 5, 10, 0, 0, -10, 0, 0, {{5, 11, B}}, kDirDown, 0},
    {"FallEndsOnABlockPartWay", 5, 10, 0, 5, -10, 0, 0, {{5, 12, B}}, kDirDown, 5},
    {"FallEndsOnABlockUnderTheRightCorner", 5, 10, 5, 5, -10, 0, 0, {{6, 12, B}}, kDirDown, 5},
    {"GhostTimeStillLandsOnBlocks", 5, 10, 0, 5, -10, 0, 9, {{5, 12, B}}, kDirDown, 5},
    {"DownNeedsFallingSpeed", 5, 10, 0, 0, 3, 0, 0, {}, kDirDown, 0},
    {"DownWithZeroSpeed", 5, 10, 0, 0, 0, 0, 0, {}, kDirDown, 0},

    {"RollsTheBaseSpeed", 5, 10, 0, 0, 0, 0, 0, {}, kDirRight, 2},
    {"RollsWithTwoSpeedBoosts", 5, 10, 0, 0, 0, 2, 0, {}, kDirRight, 4},
    {"StraddlingStoppedByUpperRow", 5, 10, 0, 5, 0, 0, 0, {{6, 10, B}}, kDirRight, 0},
    {"StraddlingStoppedByLowerRow", 5, 10, 0, 5, 0, 0, 0, {{6, 11, B}}, kDirRight, 0},
    {"AlignedBallPassesLowerRowBlock", 5, 10, 0, 0, 0, 0, 0, {{6, 11, B}}, kDirRight, 2},
    {"PartialMoveRight", 5, 10, 8, 0, 0, 2, 0, {{7, 10, B}}, kDirRight, 2},
    {"GhostTimePassesBlocksRight", 5, 10, 0, 0, 0, 0, 1, {{6, 10, B}}, kDirRight, 2},
    {"AboveTheMapIgnoresRowZero", 5, -2, 0, 0, 0, 1, 0, {{6, 0, B}}, kDirRight, 3},
    {"BottomEdgeJustAboveTheMap", 5, -1, 0, 0, 0, 0, 0, {{6, 0, B}}, kDirRight, 2},
    {"BottomEdgeOnRowZeroProbesIt", 5, -1, 0, 1, 0, 0, 0, {{6, 0, B}}, kDirRight, 0},
    {"HighAboveTheMapProbesRowZero", 5, -1, 0, 1, 0, 0, 0, {{6, 1, B}}, kDirRight, 2},

    {"RisesTheFullSpeed", 5, 10, 0, 0, 5, 0, 0, {}, kDirUp, 5},
    {"BlockRightAboveStopsARise", 5, 10, 0, 0, 5, 0, 0, {{5, 9, B}}, kDirUp, 0},
    {"PartialMoveUp", 5, 10, 0, 3, 5, 0, 0, {{5, 9, B}}, kDirUp, 3},
    {"BlockAboveTheRightCorner", 5, 10, 4, 0, 5, 0, 0, {{6, 9, B}}, kDirUp, 0},
    {"GhostTimePassesBlocksUp", 5, 10, 0, 0, 5, 0, 3, {{5, 9, B}}, kDirUp, 5},
    {"AboveTheMapRowZeroStopsARise", 5, -1, 0, 0, 5, 0, 0, {{5, 0, B}}, kDirUp, 0},
    {"AboveTheMapRisesPastEmptyRowZero", 5, -3, 0, 0, 5, 0, 0, {{6, 0, B}}, kDirUp, 5},
    {"UpNeedsRisingSpeed", 5, 10, 0, 0, -3, 0, 0, {}, kDirUp, 0},
    {"UpWithZeroSpeed", 5, 10, 0, 0, 0, 0, 0, {}, kDirUp, 0},

    {"DirectionZero", 5, 10, 0, 0, 5, 0, 0, {}, 0, -2},
    {"DirectionFour", 5, 10, 0, 0, -5, 0, 0, {}, 4, -2},
    {"DirectionNegative", 5, 10, 0, 0, 0, 0, 0, {}, -1, -2},
};

class Move : public OpenField, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, Distance) {
    const MoveCase& c = GetParam();
    PlaceBall(c.col, c.row, c.offX, c.offY);
    game.vertSpeed = c.vertSpeed;
    game.speedBoost = c.speedBoost;
    game.ghostTime = c.ghostTime;
    for (const Cell& cell : c.cells)
        Put({cell});
    const auto cells = game.tileMap.cells;
    EXPECT_EQ(MoveBall(c.direction), c.expected);
    EXPECT_EQ(game.tileMap.cells, cells) << "no pickups here, so nothing may change";
}

INSTANTIATE_TEST_SUITE_P(Cases, Move, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

using MoveInField = OpenField;

// The position counts the scroll: column scrollCol + ballCol, plus both
// pixel offsets.
TEST_F(MoveInField, ScrollPositionCounts) {
    game.scrollCol = 3;
    game.scrollOffX = 7;
    game.speedBoost = 2;
    PlaceBall(5, 10);  // left edge at 87, right edge at 96
    Put({{10, 10, B}});
    EXPECT_EQ(MoveBall(kDirRight), 3);
    Put({{9, 10, B}});
    EXPECT_EQ(MoveBall(kDirRight), 0);
}

// After a partial move the ball touches the block: from there it cannot
// move on.
TEST_F(MoveInField, PartialMoveThenStuck) {
    game.speedBoost = 2;
    PlaceBall(5, 10, 8);
    Put({{7, 10, B}});
    ASSERT_EQ(MoveBall(kDirRight), 2);
    PlaceBall(6, 10, 0);
    EXPECT_EQ(MoveBall(kDirRight), 0);

    game.vertSpeed = 5;
    PlaceBall(5, 10, 0, 3);
    Put({{5, 9, B}});
    ASSERT_EQ(MoveBall(kDirUp), 3);
    PlaceBall(5, 10, 0, 0);
    EXPECT_EQ(MoveBall(kDirUp), 0);
}

TEST_F(MoveInField, TileAtMapsPixelsToCells) {
    Put({{0, 0, 31}, {3, 0, 32}, {0, 2, 33}, {3, 2, 34}, {32, 19, 35}});
    struct Case {
        int16_t x, y, code;
    };
    const Case cases[] = {{0, 0, 31},   {-1, -1, 31},   {-32768, -5, 31}, {9, 9, 31},
                          {30, 0, 32},  {39, -20, 32},  {0, 20, 33},      {-7, 29, 33},
                          {35, 25, 34}, {329, 199, 35}, {330, 199, 0},    {329, 200, 0},
                          {32767, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TileAt(c.x, c.y), c.code) << c.x << "," << c.y;
}

// Pickups on the way are taken during the move, whether or not the caller
// then applies the distance; a blocked move takes nothing.
TEST_F(MoveInField, TakesPickupsOnTheWay) {
    PlaceBall(5, 10);
    Put({{6, 10, kTileCoin100}});
    EXPECT_EQ(MoveBall(kDirRight), 2);
    EXPECT_EQ(game.score, 100);
    EXPECT_EQ(game.tileMap.At(6, 10), kTileMark100);

    game.vertSpeed = 5;
    Put({{5, 9, kTileCoin500}});
    EXPECT_EQ(MoveBall(kDirUp), 5);
    EXPECT_EQ(game.tileMap.At(5, 9), kTileMark500);

    game.vertSpeed = -4;
    Put({{5, 11, kTileCoin300}});
    EXPECT_EQ(MoveBall(kDirDown), 4);
    EXPECT_EQ(game.tileMap.At(5, 11), kTileMark300);
    EXPECT_EQ(game.score, 900);
}

TEST_F(MoveInField, BlockedOrUnknownMovesTakeNothing) {
    PlaceBall(5, 10, 0, 5);
    Put({{6, 10, B}, {6, 11, kTileCoin100}});
    EXPECT_EQ(MoveBall(kDirRight), 0);
    EXPECT_EQ(MoveBall(7), -2);
    EXPECT_EQ(game.tileMap.At(6, 11), kTileCoin100);
    EXPECT_EQ(game.score, 0);
}

// The pickup in the last pixel of the move is taken; one pixel beyond it is
// not.
TEST_F(MoveInField, TakesPickupsOnlyUpToTheDistance) {
    PlaceBall(5, 10, 7);  // right edge at 66; two pixels reach 68
    Put({{7, 10, kTileCoin100}});
    EXPECT_EQ(MoveBall(kDirRight), 2);
    EXPECT_EQ(game.tileMap.At(7, 10), kTileCoin100);
    PlaceBall(5, 10, 8);  // right edge at 67; two pixels reach 69, then 70 is column 7
    EXPECT_EQ(MoveBall(kDirRight), 2);
    EXPECT_EQ(game.tileMap.At(7, 10), kTileCoin100);
    game.speedBoost = 1;
    EXPECT_EQ(MoveBall(kDirRight), 3);
    EXPECT_EQ(game.tileMap.At(7, 10), kTileMark100);
}

}  // namespace
