/*
 * Checks how a level is built, what a new game resets and how tiles change on an animation tick,
 * all on the one global game state. BuildFor resets that state, sets the mode, seeds the generator
 * and starts a new game, in that order, so that a level follows from mode and seed alone. The
 * parameterized tests run it for both rows of kModes and compare the map with kPickupRanges or
 * with a replay of the generator. The plain tests mostly size a map by hand and place single
 * tiles, so that a change can be traced to one call.
 */
#include "game/level.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "game/random.h"
#include "game/state.h"

namespace {

// What a mode should give a new game. lastCol is an index, so a map has lastCol + 1 columns: 33
// for 32.
struct ModeCase {
    const char* name;
    GameMode mode;
    int16_t lastCol;
    // The number of draws, not of blocks left on the map: two draws can hit the same cell.
    int16_t blockCount;
    int16_t timeLeft;
    int16_t ballCol;
    int16_t ballRow;
};

void PrintTo(const ModeCase& m, std::ostream* os) {
    *os << m.name;
}

const ModeCase kModes[] = {
    {"Classic", kModeClassic, 320, 750, 250, 5, 5},
    {"OneScreen", kModeOneScreen, 32, 75, 50, 1, 1},
};

// Where the pickups of a level lie and how many of each there are.
struct PickupRange {
    int16_t code;
    int count;
    int firstCol;
    // A trim of 6 ends the pickups at column 314 or 26, two columns before the goal post, so a
    // pickup and the post cannot claim the same cell.
    int colTrim;  // last column is lastCol - colTrim
    int firstRow;
    int lastRow;
};

// Each code has one row here, and the counts hold for both modes, whatever the map width. A pickup
// code that turns up on the map without a row fails the range check, because inRange then stays
// false.
const PickupRange kPickupRanges[] = {
    {kTilePrize, 1, 20, 6, 5, 8},       {kTileExtraLife, 4, 10, 6, 5, 8},
    {kTileTimeBonus, 4, 10, 6, 5, 8},   {kTileJumpBoost, 6, 10, 6, 5, 13},
    {kTileCoin100, 5, 10, 6, 5, 13},    {kTileCoin200, 4, 10, 6, 5, 13},
    {kTileCoin300, 3, 10, 6, 5, 13},    {kTileCoin400, 2, 10, 6, 5, 13},
    {kTileCoin500, 1, 10, 6, 5, 13},    {kTileDoubler, 4, 10, 6, 5, 11},
    {kTileSpeedBoost, 4, 10, 6, 5, 13}, {kTileBreakBoost, 6, 10, 6, 5, 13},
    {kTileGhost, 3, 10, 6, 5, 13},
};

// The mode and the seed have to be in place before ResetForNewGame, which builds the map from
// them; the mode comes after ResetGameState so that the reset cannot undo it.
void BuildFor(GameMode mode, uint32_t seed) {
    ResetGameState();
    game.gameMode = mode;
    SeedRandom(seed);
    ResetForNewGame();
}

class LevelProperty : public ::testing::TestWithParam<ModeCase> {};

// Over a few hundred seeds: the fixed parts of a level are always in place,
// and the random parts keep to their counts and ranges.
TEST_P(LevelProperty, HoldsForManySeeds) {
    const ModeCase m = GetParam();
    const TileMap& map = game.tileMap;
    // These two flags gather over all seeds, since a single level may well have no block in those
    // cells.
    bool blockBesideStart = false;
    bool blockAboveGoal = false;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        BuildFor(m.mode, seed);
        SCOPED_TRACE(seed);
        ASSERT_EQ(map.lastCol, m.lastCol);
        ASSERT_EQ(map.lastRow, 19);
        ASSERT_EQ(map.cells.size(), size_t(m.lastCol + 1) * 20);

        std::map<int16_t, int> counts;
        int blocks = 0;
        for (int col = 0; col <= m.lastCol; ++col) {
            EXPECT_EQ(map.At(col, 18), kTileFloor);
            EXPECT_EQ(map.At(col, 19), kTileEmpty);
            for (int row = 0; row <= 17; ++row) {
                const int16_t code = map.At(col, row);
                if (code == kTileBlock) {
                    ++blocks;
                    EXPECT_LT(col, m.lastCol) << "row " << row;
                } else if (code >= kPickupFirst && code < kPickupEnd) {
                    ++counts[code];
                    bool inRange = false;
                    for (const PickupRange& r : kPickupRanges) {
                        if (r.code != code)
                            continue;
                        inRange = col >= r.firstCol && col <= m.lastCol - r.colTrim &&
                                  row >= r.firstRow && row <= r.lastRow;
                    }
                    EXPECT_TRUE(inRange) << "code " << code << " at " << col << "," << row;
                } else if (col != m.lastCol - 4) {
                    EXPECT_EQ(code, kTileEmpty) << col << "," << row;
                }
            }
        }
        // Indexing the map yields 0 for a code that never turned up, so a missing pickup fails
        // here instead of being passed over.
        for (const PickupRange& r : kPickupRanges)
            EXPECT_EQ(counts[r.code], r.count) << r.code;
        // Blocks may land twice on one cell and lose cells to the start and
        // the goal post, never more than the count.
        EXPECT_LE(blocks, m.blockCount);
        // Integer arithmetic gives lower limits of 500 for 750 draws and 50 for 75, which leaves
        // room for repeated cells and the cleared ones.
        EXPECT_GE(blocks, m.blockCount * 2 / 3);

        const int goalCol = m.lastCol - 4;
        EXPECT_EQ(map.At(goalCol, 17), kTileGoalFoot);
        EXPECT_EQ(map.At(goalCol, 16), kTileGoalShaft);
        EXPECT_EQ(map.At(goalCol, 15), kTileGoalShaft);
        EXPECT_EQ(map.At(goalCol, 14), kTileGoalShaft);
        EXPECT_EQ(map.At(goalCol, 13), kTileGoalTop);
        for (int row = 0; row <= 12; ++row) {
            const int16_t code = map.At(goalCol, row);
            EXPECT_TRUE(code == kTileEmpty || code == kTileBlock) << row;
            blockAboveGoal |= code == kTileBlock;
        }
        EXPECT_EQ(map.At(m.ballCol, m.ballRow), kTileEmpty);
        blockBesideStart |= map.At(m.ballCol + 1, m.ballRow) == kTileBlock ||
                            map.At(m.ballCol, m.ballRow + 1) == kTileBlock;
    }
    // Only the start cell and the goal post's five cells are cleared: blocks
    // next to them stay.
    EXPECT_TRUE(blockBesideStart);
    EXPECT_TRUE(blockAboveGoal);
}

// Replaying the generator: blocks take a column, then a row, block-count
// times, and every cell hit holds a block unless the goal post or the start
// cell took it.
TEST_P(LevelProperty, BlocksAreTheDrawnCells) {
    const ModeCase m = GetParam();
    for (uint32_t seed : {3u, 99u, 4096u}) {
        BuildFor(m.mode, seed);
        // Seeding again rewinds the generator, so the draws below repeat those of the build. This
        // works only while the blocks are the first thing a build draws; a draw added before them
        // shifts the whole sequence.
        SeedRandom(seed);
        std::set<std::pair<int, int>> drawn;
        for (int i = 0; i < m.blockCount; ++i) {
            const int col = Rnd(m.lastCol);
            const int row = Rnd(18);
            drawn.insert({col, row});
        }
        std::set<std::pair<int, int>> found;
        for (int col = 0; col <= m.lastCol; ++col) {
            for (int row = 0; row <= 19; ++row) {
                if (game.tileMap.At(col, row) == kTileBlock)
                    found.insert({col, row});
            }
        }
        std::set<std::pair<int, int>> expected;
        for (auto cell : drawn) {
            // Drawn rows end at 17, so row 13 and below covers exactly the five post cells.
            const bool goal = cell.first == m.lastCol - 4 && cell.second >= 13;
            const bool start = cell.first == m.ballCol && cell.second == m.ballRow;
            if (!goal && !start)
                expected.insert(cell);
        }
        EXPECT_EQ(found, expected) << "seed " << seed;
    }
}

TEST_P(LevelProperty, SameSeedSameLevel) {
    const ModeCase m = GetParam();
    BuildFor(m.mode, 12345);
    const auto first = game.tileMap.cells;
    BuildFor(m.mode, 12345);
    EXPECT_EQ(game.tileMap.cells, first);
    // The neighbouring seed shows that the seed has an effect; a builder that ignored it would
    // pass the check above.
    BuildFor(m.mode, 12346);
    EXPECT_NE(game.tileMap.cells, first);
}

// Every value a new game starts with, from a state a previous game left
// behind; the charges carry over.
TEST_P(LevelProperty, NewGameResetsEverythingButTheCharges) {
    const ModeCase m = GetParam();
    ResetGameState();
    game.gameMode = m.mode;
    // The 21 fields get 7 to 27, all different and none equal to a fresh value expected below, so
    // a field the reset skips cannot pass by chance and its number tells which one it was.
    int16_t junk = 7;
    for (int16_t* f :
         {&game.levelNumber, &game.levelCompleted, &game.lives,      &game.prizeCount,
          &game.timeLeft,    &game.ballCol,        &game.ballRow,    &game.ballOffX,
          &game.ballOffY,    &game.vertSpeed,      &game.jumpCharge, &game.breakCharge,
          &game.jumpBoost,   &game.speedBoost,     &game.breakBoost, &game.scoreMultiplier,
          &game.ghostTime,   &game.ballFrame,      &game.scrollCol,  &game.scrollOffX,
          &game.drawPage}) {
        *f = junk++;
    }
    game.ballState = kBallAirborne;
    game.score = 123456;
    // Read after the junk is written, so these are 17 and 18, and a reset that cleared the charges
    // would fail.
    const int16_t jumpCharge = game.jumpCharge;
    const int16_t breakCharge = game.breakCharge;
    ResetForNewGame();

    struct Expected {
        const char* name;
        int16_t got;
        int16_t want;
    };
    const Expected expected[] = {
        {"gameMode", game.gameMode, m.mode},
        {"levelNumber", game.levelNumber, 1},
        {"levelCompleted", game.levelCompleted, 0},
        {"lives", game.lives, 3},
        {"prizeCount", game.prizeCount, 0},
        {"timeLeft", game.timeLeft, m.timeLeft},
        {"ballCol", game.ballCol, m.ballCol},
        {"ballRow", game.ballRow, m.ballRow},
        {"ballOffX", game.ballOffX, 0},
        {"ballOffY", game.ballOffY, 0},
        {"ballState", game.ballState, kBallRolling},
        {"vertSpeed", game.vertSpeed, 0},
        {"jumpCharge", game.jumpCharge, jumpCharge},
        {"breakCharge", game.breakCharge, breakCharge},
        {"jumpBoost", game.jumpBoost, 0},
        {"speedBoost", game.speedBoost, 0},
        {"breakBoost", game.breakBoost, 0},
        {"scoreMultiplier", game.scoreMultiplier, 2},
        {"ghostTime", game.ghostTime, 0},
        {"ballFrame", game.ballFrame, 1},
        {"scrollCol", game.scrollCol, 0},
        {"scrollOffX", game.scrollOffX, 0},
        {"drawPage", game.drawPage, 1},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(e.got, e.want) << e.name;
    // Checked apart from the table, whose 16-bit fields cannot hold 123456; a leftover score would
    // be narrowed there.
    EXPECT_EQ(game.score, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LevelProperty, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Level, MapBeforeTheFirstGameIsTwoByTwoEmpty) {
    ResetGameState();
    EXPECT_EQ(game.tileMap.lastCol, 1);
    EXPECT_EQ(game.tileMap.lastRow, 1);
    EXPECT_EQ(game.tileMap.cells, std::vector<int16_t>(4, 0));
}

TEST(Level, OtherModesBuildNothing) {
    BuildFor(kModeOneScreen, 5);
    const auto before = game.tileMap.cells;
    game.gameMode = kModeHighScores;
    // A new One Screen game has 50 time units, so any value but 17 afterwards would betray a
    // rebuild.
    game.timeLeft = 17;
    BuildLevel();
    EXPECT_EQ(game.tileMap.cells, before);
    EXPECT_EQ(game.timeLeft, 17);
}

// Reads and writes outside the map: reads give 0, writes change nothing.
TEST(Level, OutsideTheMapReadsEmptyAndWritesNothing) {
    ResetGameState();
    game.tileMap.Recreate(32, 19);
    // A block in the corner exposes clamping: if (-1, 0) were pulled back to (0, 0), the read
    // would give the block instead of 0.
    game.tileMap.Set(0, 0, kTileBlock);
    const auto cells = game.tileMap.cells;
    const uint32_t version = game.tileMap.version;
    const std::pair<int, int> outside[] = {{-1, 0},  {0, -1},     {33, 0},     {0, 20},
                                           {-1, -1}, {32767, 19}, {-32768, 5}, {40000, 40000}};
    for (auto [col, row] : outside) {
        EXPECT_EQ(game.tileMap.At(col, row), 0);
        game.tileMap.Set(col, row, kTileCrumble1);
    }
    EXPECT_EQ(game.tileMap.cells, cells);
    EXPECT_EQ(game.tileMap.version, version);
}

// A range with no empty cell cannot hang the builder: the pickup is dropped.
TEST(Level, PlacementGivesUpOnAFullRange) {
    ResetGameState();
    game.tileMap.Recreate(32, 19);
    for (int col = 10; col < 13; ++col) {
        for (int row = 5; row < 7; ++row)
            game.tileMap.Set(col, row, kTileBlock);
    }
    const auto full = game.tileMap.cells;
    // The arguments are first column, column count, first row and row count: columns 10 to 12 and
    // rows 5 to 6, the six cells filled above.
    EXPECT_FALSE(PlacePickup(kTileCoin100, 10, 3, 5, 2));
    EXPECT_EQ(game.tileMap.cells, full);

    // With one empty cell out of six and no seed chosen here, the placement has to find it from
    // whatever state the generator is in.
    game.tileMap.Set(12, 6, kTileEmpty);
    EXPECT_TRUE(PlacePickup(kTileCoin100, 10, 3, 5, 2));
    EXPECT_EQ(game.tileMap.At(12, 6), kTileCoin100);
}

struct AnimateCase {
    int16_t before;
    int16_t after;
};

// One animation tick for every code that matters.
TEST(Animate, AdvancesOnlyCrumblingBlocks) {
    // Codes 70 to 74 move up by one, with 74 turning into empty, while 69 and 75 on either side
    // stay as they are.
    const AnimateCase cases[] = {{70, 71}, {71, 72}, {72, 73}, {73, 74}, {74, 0},  {69, 69},
                                 {75, 75}, {52, 52}, {51, 51}, {0, 0},   {35, 35}, {21, 21}};
    for (const AnimateCase& c : cases) {
        ResetGameState();
        game.tileMap.Recreate(32, 19);
        game.tileMap.Set(7, 19, c.before);
        AnimateTiles();
        EXPECT_EQ(game.tileMap.At(7, 19), c.after) << c.before;
    }
}

TEST(Animate, BrokenBlockStaysSolidForThreeTicksThenEmpty) {
    ResetGameState();
    game.tileMap.Recreate(32, 19);
    game.tileMap.Set(3, 4, kTileCrumble1);
    for (int tick = 1; tick <= 3; ++tick) {
        AnimateTiles();
        EXPECT_GT(game.tileMap.At(3, 4), kSolidAbove) << tick;
    }
    AnimateTiles();
    EXPECT_EQ(game.tileMap.At(3, 4), kTileEmpty);
}

// The 33 columns from scrollCol advance; the ones beside them wait.
TEST(Animate, CoversExactlyThirtyThreeColumns) {
    struct Case {
        int16_t scrollCol;
        int col;
        bool advances;
    };
    // From 288 the 33 columns end exactly at 320, the last one; from 300 they would run to 332, so
    // the tick has to cope with columns that do not exist.
    const Case cases[] = {{100, 99, false},  {100, 100, true}, {100, 132, true},
                          {100, 133, false}, {288, 320, true}, {0, 0, true},
                          {0, 32, true},     {0, 33, false},   {300, 320, true}};
    for (const Case& c : cases) {
        ResetGameState();
        game.tileMap.Recreate(320, 19);
        game.scrollCol = c.scrollCol;
        game.tileMap.Set(c.col, 0, kTileCrumble1);
        game.tileMap.Set(c.col, 19, kTileCrumble3);
        AnimateTiles();
        EXPECT_EQ(game.tileMap.At(c.col, 0), c.advances ? kTileCrumble2 : kTileCrumble1)
            << c.scrollCol << " " << c.col;
        EXPECT_EQ(game.tileMap.At(c.col, 19), c.advances ? kTileCrumble4 : kTileCrumble3);
    }
}

TEST(Animate, LevelWithoutCrumblingBlocksIsUntouched) {
    BuildFor(kModeClassic, 77);
    const auto cells = game.tileMap.cells;
    // The version has to stay put too, so a tick with nothing to advance may not count as a change
    // to the map.
    const uint32_t version = game.tileMap.version;
    AnimateTiles();
    EXPECT_EQ(game.tileMap.cells, cells);
    EXPECT_EQ(game.tileMap.version, version);
}

}  // namespace
