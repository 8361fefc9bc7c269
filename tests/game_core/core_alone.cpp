// A One Screen game on an open floor, played with nothing but the rules
// core: the ball rolls from column 1 to the goal in 145 physics steps of
// 2 pixels, each worth (18 - 17) x 1 x 2 pixels x 2 = 4 points with the
// doubling it starts with, and the goal is reported once.
#include <cstdio>

#include "game/events.h"
#include "game/level.h"
#include "game/physics.h"
#include "game/random.h"
#include "game/state.h"

int main() {
    ResetGameState();
    AssignConstants();
    game.gameMode = kModeOneScreen;
    SeedRandom(1);
    ResetForNewGame();
    for (int16_t col = 0; col <= game.tileMap.lastCol; ++col) {
        for (int16_t row = 0; row <= 17; ++row)
            game.tileMap.Set(col, row, kTileEmpty);
    }
    game.ballRow = 17;

    GameEventCounter events;
    StartPlay();
    int steps = 0;
    while (steps < 1000) {
        ++steps;
        if (PhysicsStep(false))
            break;
        JumpKeyStep(false);
    }
    const bool ok = steps == 145 && game.score == 145 * 4 && game.ballCol == kGoalColumn &&
                    events.Count(GameEventKind::kGoalReached) == 1;
    if (!ok) {
        std::printf("steps %d, score %d, column %d, goal events %llu\n", steps,
                    static_cast<int>(game.score), game.ballCol,
                    static_cast<unsigned long long>(events.Count(GameEventKind::kGoalReached)));
        return 1;
    }
    return 0;
}
