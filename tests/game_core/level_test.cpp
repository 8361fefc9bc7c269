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
// The blocks of a few seeds, pinned as data taken from a build whose
// recorded games reproduce: a fault in the generator's draws shows here even
// when a test's own copy of the draws would make the same mistake. A whole
// level of One Screen is written out; Classic's 700 blocks are pinned by
// their count and a hash (FNV-1a over col * 20 + row, by column then row).
struct PinnedLevel {
    GameMode mode;
    uint32_t seed;
    int blocks;
    uint64_t hash;
};

constexpr PinnedLevel kPinned[] = {
    {kModeClassic, 3, 697, 0x56994abe0a15a9beull},
    {kModeClassic, 99, 713, 0x11662a919a7e53baull},
    {kModeClassic, 4096, 711, 0xbd9b5091823dc784ull},
    {kModeOneScreen, 3, 72, 0xef0649162ce7063eull},
    {kModeOneScreen, 99, 70, 0x301dccf208eb1e66ull},
    {kModeOneScreen, 4096, 69, 0xd04481c56667c506ull},
};

// One Screen, seed 3: every block.
const std::set<std::pair<int, int>> kOneScreenSeed3 = {
    {0, 8},   {2, 7},   {2, 15},  {3, 1},   {3, 5},   {3, 15},  {4, 1},  {4, 2},   {4, 3},
    {4, 7},   {4, 11},  {5, 14},  {5, 16},  {6, 3},   {6, 5},   {7, 11}, {8, 13},  {8, 15},
    {9, 1},   {9, 4},   {9, 5},   {9, 7},   {9, 13},  {9, 16},  {10, 7}, {10, 13}, {11, 0},
    {11, 1},  {11, 7},  {11, 11}, {11, 12}, {13, 2},  {13, 16}, {14, 8}, {15, 4},  {16, 7},
    {16, 10}, {16, 12}, {16, 16}, {17, 3},  {17, 6},  {17, 12}, {18, 3}, {18, 8},  {18, 10},
    {18, 13}, {19, 10}, {19, 17}, {21, 13}, {21, 14}, {22, 3},  {22, 6}, {24, 1},  {25, 2},
    {25, 6},  {26, 4},  {26, 10}, {26, 11}, {26, 14}, {27, 1},  {27, 4}, {27, 6},  {27, 12},
    {29, 15}, {30, 6},  {30, 13}, {30, 14}, {30, 15}, {30, 17}, {31, 0}, {31, 4},  {31, 12},
};

std::set<std::pair<int, int>> BlockCells() {
    std::set<std::pair<int, int>> found;
    for (int col = 0; col <= game.tileMap.lastCol; ++col) {
        for (int row = 0; row <= 19; ++row) {
            if (game.tileMap.At(col, row) == kTileBlock)
                found.insert({col, row});
        }
    }
    return found;
}

TEST_P(LevelProperty, BlocksAreTheDrawnCells) {
    const ModeCase m = GetParam();
    for (const PinnedLevel& pinned : kPinned) {
        if (pinned.mode != m.mode)
            continue;
        BuildFor(m.mode, pinned.seed);
        const std::set<std::pair<int, int>> found = BlockCells();
        uint64_t hash = 1469598103934665603ull;
        for (const auto& [col, row] : found)
            hash = (hash ^ static_cast<uint64_t>(col * 20 + row)) * 1099511628211ull;
        EXPECT_EQ(static_cast<int>(found.size()), pinned.blocks) << "seed " << pinned.seed;
        EXPECT_EQ(hash, pinned.hash) << "seed " << pinned.seed;
        // Never on the goal post's column nor on the ball's starting cell.
        for (const auto& [col, row] : found) {
            EXPECT_FALSE(col == m.lastCol - 4 && row >= 13) << col << "," << row;
            EXPECT_FALSE(col == m.ballCol && row == m.ballRow) << col << "," << row;
        }
        if (m.mode == kModeOneScreen && pinned.seed == 3) {
            EXPECT_EQ(found, kOneScreenSeed3);
        }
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
