#include <benchmark/benchmark.h>

#include "game/level.h"
#include "game/movement.h"
#include "game/physics.h"
#include "game/random.h"
#include "game/state.h"

namespace {

void BM_BuildLevelClassic(benchmark::State& state) {
    ResetGameState();
    game.gameMode = kModeClassic;
    SeedRandom(1);
    for (auto _ : state) {
        BuildLevel();
        benchmark::DoNotOptimize(game.tileMap.cells.data());
    }
}
BENCHMARK(BM_BuildLevelClassic);

// One physics step's worth of movement: down, up and right, as the play loop
// calls them for a ball at the start of a Classic level.
void BM_MoveBallStep(benchmark::State& state) {
    ResetGameState();
    game.gameMode = kModeClassic;
    SeedRandom(1);
    ResetForNewGame();
    game.vertSpeed = -2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoveBall(kDirDown));
        benchmark::DoNotOptimize(MoveBall(kDirUp));
        benchmark::DoNotOptimize(MoveBall(kDirRight));
    }
}
BENCHMARK(BM_MoveBallStep);

void BM_MoveBallRight(benchmark::State& state) {
    ResetGameState();
    game.gameMode = kModeClassic;
    SeedRandom(1);
    ResetForNewGame();
    game.speedBoost = 2;
    game.ghostTime = 20;  // never blocked: the full four probes and pickups
    for (auto _ : state)
        benchmark::DoNotOptimize(MoveBall(kDirRight));
}
BENCHMARK(BM_MoveBallRight);

void BM_AnimateTiles(benchmark::State& state) {
    ResetGameState();
    game.gameMode = kModeClassic;
    SeedRandom(1);
    ResetForNewGame();
    for (auto _ : state) {
        AnimateTiles();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnimateTiles);

// One physics step of play with the jump key held, from the start of a
// Classic level: the charging probe, the fall and the move right with its
// points. The ball is put back after each step so every step does the same.
void BM_PhysicsStep(benchmark::State& state) {
    ResetGameState();
    game.gameMode = kModeClassic;
    SeedRandom(1);
    ResetForNewGame();
    StartPlay();
    JumpKeyStep(true);
    const GameState start = game;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PhysicsStep(true));
        game.ballCol = start.ballCol;
        game.ballRow = start.ballRow;
        game.ballOffX = start.ballOffX;
        game.ballOffY = start.ballOffY;
        game.scrollCol = start.scrollCol;
        game.scrollOffX = start.scrollOffX;
        game.vertSpeed = -2;
    }
}
BENCHMARK(BM_PhysicsStep);

}  // namespace

BENCHMARK_MAIN();
