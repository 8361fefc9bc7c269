// The game, on a level chosen by PLIMBO_TEST_LEVEL instead of a random one:
//   floor      nothing but the floor and the goal; the ball starts on the floor
//   wall       as floor, with a full-height wall in column 5
//   low-wall   as floor, with a wall five blocks high in column 8
//   high-wall  as floor, with a wall ten blocks high in column 8
//   boosts     as high-wall, with two jump boosts on the way to it
//   drop       as floor, but the ball starts where the level puts it, up in
//              the air, and falls onto the floor
//   long       the random level with 300 time units (about 64 s) to play
// Anything else (or nothing) plays the random level. PLIMBO_TEST_MODES=
// no-320x200x16 takes that mode away from the adapter. PLIMBO_TEST_DRAW=every
// draws a frame on every pass of the play loop.
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_main.h"
#include "game/menu.h"
#include "game/play.h"
#include "game/state.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "port/entry.h"

namespace {

void Wall(int16_t col, int16_t topRow) {
    for (int16_t row = topRow; row <= 17; ++row)
        game.tileMap.Set(col, row, kTileBlock);
}

// Keeps the floor and the goal post; the ball starts resting on the floor.
void FloorLevel() {
    TileMap& map = game.tileMap;
    for (int16_t col = 0; col <= map.lastCol; ++col) {
        for (int16_t row = 0; row <= map.lastRow; ++row) {
            const int16_t code = map.At(col, row);
            const bool keep = code == kTileFloor || code == kTileGoalFoot ||
                              code == kTileGoalShaft || code == kTileGoalTop;
            if (!keep && code != kTileEmpty)
                map.Set(col, row, kTileEmpty);
        }
    }
    game.ballRow = 17;
}

// The level's own start position, above the floor.
void DropLevel() {
    const int16_t row = game.ballRow;
    FloorLevel();
    game.ballRow = row;
}

void WallLevel() {
    FloorLevel();
    Wall(5, 0);
}

void LowWallLevel() {
    FloorLevel();
    Wall(8, 13);
}

void WithoutSmallHighColour() {
    std::vector<PlatformMode> modes;
    for (const PlatformMode& m : PlatformGetModeList()) {
        if (!(m.xResolution == 320 && m.yResolution == 200 && m.bitsPerPixel == 16)) {
            modes.push_back(m);
        }
    }
    PlatformSetModeList(modes);
    GameMain();
}

void HighWallLevel() {
    FloorLevel();
    Wall(8, 8);
}

void BoostsLevel() {
    HighWallLevel();
    game.tileMap.Set(3, 17, kTileJumpBoost);
    game.tileMap.Set(4, 17, kTileJumpBoost);
}

void LongLevel() {
    game.timeLeft = 300;
}

}  // namespace

int main(int argc, char** argv) {
    const char* level = std::getenv("PLIMBO_TEST_LEVEL");
    const std::string name = level == nullptr ? "" : level;
    if (name == "floor")
        SetNewGameHook(FloorLevel);
    if (name == "wall")
        SetNewGameHook(WallLevel);
    if (name == "low-wall")
        SetNewGameHook(LowWallLevel);
    if (name == "high-wall")
        SetNewGameHook(HighWallLevel);
    if (name == "boosts")
        SetNewGameHook(BoostsLevel);
    if (name == "drop")
        SetNewGameHook(DropLevel);
    if (name == "long")
        SetNewGameHook(LongLevel);
    const char* draw = std::getenv("PLIMBO_TEST_DRAW");
    if (draw != nullptr && std::string(draw) == "every")
        SetDrawEveryPass(true);
    const char* modes = std::getenv("PLIMBO_TEST_MODES");
    if (modes != nullptr && std::string(modes) == "no-320x200x16") {
        return PlatformRun(argc, argv, WithoutSmallHighColour);
    }
    return PlatformRun(argc, argv, GameMain);
}
