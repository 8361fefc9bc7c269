/*
 * Checks what MoveBall returns and does for single moves on the open field, and how TileAt turns
 * pixels into tiles. A move right covers 2 + speedBoost pixels at most; up and down take their
 * reach from vertSpeed, positive for rising and negative for falling. The result is the distance
 * free of blocks, or -2 for an unknown direction. MoveBall takes pickups as it goes but leaves the
 * ball where it was, so the tests that chain moves place the ball anew or go on from the same
 * spot.
 */
#include "game/movement.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"

namespace {

// The defaults describe a ball at rest in open space, so a case names only what differs.
// Designated initializers have to follow the order of the fields here; reordering them breaks the
// table.
struct MoveCase {
    const char* name = "";
    int16_t col = 5, row = 10, offX = 0, offY = 0;
    int16_t vertSpeed = 0, speedBoost = 0, ghostTime = 0;
    std::vector<Cell> cells = {};
    // 0 is not a valid direction: a case that leaves it out gets -2.
    int16_t direction = 0;
    int16_t expected = 0;
};

constexpr int16_t B = kTileBlock;

// Ball at column 5, row 10 unless a case says otherwise; its cell spans map
// pixels x 50..59, y 100..109.
const MoveCase kMoves[] = {
    {.name = "RestingOnFloorFallsNowhere",
     .row = 17,
     .vertSpeed = -2,
     .direction = kDirDown,
     .expected = 0},
    {.name = "FallsTheFullSpeed", .vertSpeed = -10, .direction = kDirDown, .expected = 10},
    {.name = "BlockRightBelowStopsAFall",
     .vertSpeed = -10,
     .cells = {{5, 11, B}},
     .direction = kDirDown,
     .expected = 0},
    {.name = "FallEndsOnABlockPartWay",
     .offY = 5,
     .vertSpeed = -10,
     .cells = {{5, 12, B}},
     .direction = kDirDown,
     .expected = 5},
    {.name = "FallEndsOnABlockUnderTheRightCorner",
     .offX = 5,
     .offY = 5,
     .vertSpeed = -10,
     .cells = {{6, 12, B}},
     .direction = kDirDown,
     .expected = 5},
    {.name = "GhostTimeStillLandsOnBlocks",
     .offY = 5,
     .vertSpeed = -10,
     .ghostTime = 9,
     .cells = {{5, 12, B}},
     .direction = kDirDown,
     .expected = 5},
    {.name = "DownNeedsFallingSpeed", .vertSpeed = 3, .direction = kDirDown, .expected = 0},
    {.name = "DownWithZeroSpeed", .direction = kDirDown, .expected = 0},

    {.name = "RollsTheBaseSpeed", .direction = kDirRight, .expected = 2},
    {.name = "RollsWithTwoSpeedBoosts", .speedBoost = 2, .direction = kDirRight, .expected = 4},
    {.name = "StraddlingStoppedByUpperRow",
     .offY = 5,
     .cells = {{6, 10, B}},
     .direction = kDirRight,
     .expected = 0},
    {.name = "StraddlingStoppedByLowerRow",
     .offY = 5,
     .cells = {{6, 11, B}},
     .direction = kDirRight,
     .expected = 0},
    {.name = "AlignedBallPassesLowerRowBlock",
     .cells = {{6, 11, B}},
     .direction = kDirRight,
     .expected = 2},
    {.name = "PartialMoveRight",
     .offX = 8,
     .speedBoost = 2,
     .cells = {{7, 10, B}},
     .direction = kDirRight,
     .expected = 2},
    {.name = "GhostTimePassesBlocksRight",
     .ghostTime = 1,
     .cells = {{6, 10, B}},
     .direction = kDirRight,
     .expected = 2},
    {.name = "AboveTheMapIgnoresRowZero",
     .row = -2,
     .speedBoost = 1,
     .cells = {{6, 0, B}},
     .direction = kDirRight,
     .expected = 3},
    {.name = "BottomEdgeJustAboveTheMap",
     .row = -1,
     .cells = {{6, 0, B}},
     .direction = kDirRight,
     .expected = 2},
    {.name = "BottomEdgeOnRowZeroProbesIt",
     .row = -1,
     .offY = 1,
     .cells = {{6, 0, B}},
     .direction = kDirRight,
     .expected = 0},
    {.name = "HighAboveTheMapProbesRowZero",
     .row = -1,
     .offY = 1,
     .cells = {{6, 1, B}},
     .direction = kDirRight,
     .expected = 2},

    {.name = "RisesTheFullSpeed", .vertSpeed = 5, .direction = kDirUp, .expected = 5},
    {.name = "BlockRightAboveStopsARise",
     .vertSpeed = 5,
     .cells = {{5, 9, B}},
     .direction = kDirUp,
     .expected = 0},
    {.name = "PartialMoveUp",
     .offY = 3,
     .vertSpeed = 5,
     .cells = {{5, 9, B}},
     .direction = kDirUp,
     .expected = 3},
    {.name = "BlockAboveTheRightCorner",
     .offX = 4,
     .vertSpeed = 5,
     .cells = {{6, 9, B}},
     .direction = kDirUp,
     .expected = 0},
    {.name = "GhostTimePassesBlocksUp",
     .vertSpeed = 5,
     .ghostTime = 3,
     .cells = {{5, 9, B}},
     .direction = kDirUp,
     .expected = 5},
    {.name = "AboveTheMapRowZeroStopsARise",
     .row = -1,
     .vertSpeed = 5,
     .cells = {{5, 0, B}},
     .direction = kDirUp,
     .expected = 0},
    {.name = "AboveTheMapRisesPastEmptyRowZero",
     .row = -3,
     .vertSpeed = 5,
     .cells = {{6, 0, B}},
     .direction = kDirUp,
     .expected = 5},
    {.name = "UpNeedsRisingSpeed", .vertSpeed = -3, .direction = kDirUp, .expected = 0},
    {.name = "UpWithZeroSpeed", .direction = kDirUp, .expected = 0},

    {.name = "DirectionZero", .vertSpeed = 5, .direction = 0, .expected = -2},
    {.name = "DirectionFour", .vertSpeed = -5, .direction = 4, .expected = -2},
    {.name = "DirectionNegative", .direction = -1, .expected = -2},
};

// OpenField already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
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
    // The left edge is (3 + 5) x 10 + 7 = 87. The full 4 pixels would take the right edge from 96
    // to 100, the first pixel of column 10, so the block there leaves 3.
    game.scrollCol = 3;
    game.scrollOffX = 7;
    game.speedBoost = 2;
    PlaceBall(5, 10);  // left edge at 87, right edge at 96
    Put({{10, 10, B}});
    EXPECT_EQ(MoveBall(kDirRight), 3);
    // Column 9 covers pixels 90 to 99, so the right edge is already inside this block and the very
    // next pixel is refused.
    Put({{9, 10, B}});
    EXPECT_EQ(MoveBall(kDirRight), 0);
}

// After a partial move the ball touches the block: from there it cannot
// move on.
TEST_F(MoveInField, PartialMoveThenStuck) {
    // The right edge starts at 50 + 8 + 9 = 67 and column 7 begins at 70, so 2 of the 4 pixels are
    // free.
    game.speedBoost = 2;
    PlaceBall(5, 10, 8);
    Put({{7, 10, B}});
    ASSERT_EQ(MoveBall(kDirRight), 2);
    // MoveBall does not shift the ball, so the test applies the distance: 58 + 2 = 60 is column 6
    // with no offset.
    PlaceBall(6, 10, 0);
    EXPECT_EQ(MoveBall(kDirRight), 0);

    game.vertSpeed = 5;
    // The top edge is at 103 and row 9 ends at 99, so the ball can rise 3 of its 5 pixels.
    PlaceBall(5, 10, 0, 3);
    Put({{5, 9, B}});
    ASSERT_EQ(MoveBall(kDirUp), 3);
    PlaceBall(5, 10, 0, 0);
    EXPECT_EQ(MoveBall(kDirUp), 0);
}

TEST_F(MoveInField, TileAtMapsPixelsToCells) {
    // Cells are 10 pixels wide and high, so x 329 is column 32, while 330 is past the map and
    // reads 0. Negative pixels count as column or row 0, unlike a negative cell index, which reads
    // as empty.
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
    // The ball keeps this position for all three moves. Its right edge is at 59, so the first
    // pixel of the move already enters column 6 and takes the coin, which leaves a mark tile in
    // its place.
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
    // With a vertical offset of 5 the ball spans rows 10 and 11. The block in the upper row stops
    // the move, so the coin in the lower row has to stay.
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
    // The third pixel takes the right edge from 67 to 70, the first pixel of column 7.
    game.speedBoost = 1;
    EXPECT_EQ(MoveBall(kDirRight), 3);
    EXPECT_EQ(game.tileMap.At(7, 10), kTileMark100);
}

}  // namespace
