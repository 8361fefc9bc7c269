#include "game/level.h"

#include "game/random.h"
#include "game/state.h"

namespace {

struct ModeValues {
    int16_t widthFactor;
    int16_t blockCount;
    int16_t timeLeft;
    int16_t ballCol;
    int16_t ballRow;
};

constexpr ModeValues kClassic{10, 750, 250, 5, 5};
constexpr ModeValues kOneScreen{1, 75, 50, 1, 1};

// Which pickups a level holds and where each may lie. The spans are offsets
// from the map's last column and row: a pickup lies in columns
// colBase .. colBase + (lastCol - colTrim) - 1 and rows likewise.
struct PickupRule {
    int16_t code;
    int16_t count;
    int16_t colBase;
    int16_t colTrim;
    int16_t rowBase;
    int16_t rowTrim;
};

// Placed in this order; the order decides which cells the later ones find
// taken, so it is part of what a seed builds.
constexpr PickupRule kPickups[] = {
    {kTilePrize, 1, 20, 25, 5, 15},      {kTileExtraLife, 4, 10, 15, 5, 15},
    {kTileTimeBonus, 4, 10, 15, 5, 15},  {kTileJumpBoost, 6, 10, 15, 5, 10},
    {kTileCoin100, 5, 10, 15, 5, 10},    {kTileCoin200, 4, 10, 15, 5, 10},
    {kTileCoin300, 3, 10, 15, 5, 10},    {kTileCoin400, 2, 10, 15, 5, 10},
    {kTileCoin500, 1, 10, 15, 5, 10},    {kTileDoubler, 4, 10, 15, 5, 12},
    {kTileSpeedBoost, 4, 10, 15, 5, 10}, {kTileBreakBoost, 6, 10, 15, 5, 10},
    {kTileGhost, 3, 10, 15, 5, 10},
};

}  // namespace

bool PlacePickup(int16_t code, int16_t colBase, int16_t colSpan, int16_t rowBase, int16_t rowSpan) {
    TileMap& map = game.tileMap;
    for (int tries = 0; tries < kPlacementTries; ++tries) {
        const int16_t col = Wrap16(colBase + Rnd(colSpan));
        const int16_t row = Wrap16(rowBase + Rnd(rowSpan));
        // A cell outside the map reads as 0 but could not hold the pickup;
        // it counts as taken.
        if (col < 0 || row < 0 || col > map.lastCol || row > map.lastRow)
            continue;
        if (map.At(col, row) == kTileEmpty) {
            map.Set(col, row, code);
            return true;
        }
    }
    return false;
}

void BuildLevel() {
    ModeValues mode;
    if (game.gameMode == kModeClassic) {
        mode = kClassic;
    } else if (game.gameMode == kModeOneScreen) {
        mode = kOneScreen;
    } else {
        return;
    }
    game.timeLeft = mode.timeLeft;
    game.ballCol = mode.ballCol;
    game.ballRow = mode.ballRow;
    game.levelNumber = 1;

    TileMap& map = game.tileMap;
    const auto lastCol = static_cast<int16_t>(kScreenWidth * mode.widthFactor / kTileWidth);
    const auto lastRow = static_cast<int16_t>(kScreenHeight / kTileHeight - 1);
    map.Recreate(lastCol, lastRow);

    // Row 18 is the floor; row 19 below it stays empty.
    const int16_t floorRow = Wrap16(lastRow - 1);
    for (int16_t col = 0; col <= lastCol; ++col)
        map.Set(col, floorRow, kTileFloor);

    // Blocks overwrite whatever they hit, so two may share a cell. The column
    // is drawn before the row.
    for (int16_t i = 0; i < mode.blockCount; ++i) {
        const int16_t col = Rnd(lastCol);
        const int16_t row = Rnd(Wrap16(lastRow - 1));
        map.Set(col, row, kTileBlock);
    }

    // A pickup whose range is full is dropped (PlacePickup gives up); with
    // these densities that does not happen.
    for (const PickupRule& rule : kPickups) {
        for (int16_t i = 0; i < rule.count; ++i) {
            PlacePickup(rule.code, rule.colBase, Wrap16(lastCol - rule.colTrim), rule.rowBase,
                        Wrap16(lastRow - rule.rowTrim));
        }
    }

    // The goal post replaces whatever lies in its five cells.
    const int16_t goalCol = Wrap16(lastCol - 4);
    map.Set(goalCol, 17, kTileGoalFoot);
    map.Set(goalCol, 16, kTileGoalShaft);
    map.Set(goalCol, 15, kTileGoalShaft);
    map.Set(goalCol, 14, kTileGoalShaft);
    map.Set(goalCol, 13, kTileGoalTop);

    // The ball starts in an empty cell; scrollCol is 0, so its screen column
    // is its map column.
    map.Set(game.ballCol, game.ballRow, kTileEmpty);
}

void ResetForNewGame() {
    game.scrollCol = 0;
    game.scrollOffX = 0;
    game.drawPage = 1;

    BuildLevel();

    // jumpCharge and breakCharge carry over from the previous game until the
    // next jump or break clears them.
    game.ballState = kBallRolling;
    game.ballFrame = 1;
    game.levelCompleted = 0;
    game.lives = 3;
    game.prizeCount = 0;
    game.score = 0;
    game.jumpBoost = 0;
    game.breakBoost = 0;
    game.speedBoost = 0;
    game.scoreMultiplier = 2;
    game.ghostTime = 0;
    game.ballOffX = 0;
    game.ballOffY = 0;
    game.vertSpeed = 0;
}

void AnimateTiles() {
    TileMap& map = game.tileMap;
    const int firstCol = game.scrollCol;
    for (int col = firstCol; col <= firstCol + 32; ++col) {
        for (int row = 0; row <= map.lastRow; ++row) {
            const int16_t code = map.At(col, row);
            if (code >= kTileCrumble0 && code < kTileCrumble4) {
                map.Set(col, row, Wrap16(code + 1));
            } else if (code == kTileCrumble4) {
                map.Set(col, row, kTileEmpty);
            }
        }
    }
}
