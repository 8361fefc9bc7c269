// The game on a level that can always be finished: every block and pickup
// taken away, the ball resting on the floor, so that a scripted game reaches
// the goal and saves the scores file at a known moment.
#include "game/game_main.h"
#include "game/menu.h"
#include "game/state.h"
#include "machine/platform.h"
#include "port/entry.h"

namespace {

void FloorLevel() {
    TileMap& map = game.tileMap;
    for (int16_t col = 0; col <= map.lastCol; ++col) {
        for (int16_t row = 0; row <= map.lastRow; ++row) {
            const int16_t code = map.At(col, row);
            if (code == kTileBlock || (code >= kPickupFirst && code < kPickupEnd))
                map.Set(col, row, kTileEmpty);
        }
    }
    game.ballRow = 17;
}

}  // namespace

int main(int argc, char** argv) {
    SetNewGameHook(FloorLevel);
    return PlatformRun(argc, argv, GameMain);
}
