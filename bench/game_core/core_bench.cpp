#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench/paired_run.h"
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

}  // namespace

// The rules' figures are times of a few hundred nanoseconds on a shared
// machine, so by default each benchmark runs 15 times in a fresh random
// order per round (a burst of load then falls on all of them alike), and
// --iterations=N runs each exactly N iterations once, for instruction counts
// under callgrind (bench/graphics/count_instructions.sh), which a fixed count
// needs to subtract the start-up.
int main(int argc, char** argv) {
    PairedRun run(argc, argv, 15);
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"BM_BuildLevelClassic", BM_BuildLevelClassic},
        {"BM_MoveBallStep", BM_MoveBallStep},
        {"BM_MoveBallRight", BM_MoveBallRight},
        {"BM_AnimateTiles", BM_AnimateTiles},
        {"BM_PhysicsStep", BM_PhysicsStep},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* b = run.Add(name, function);
        // The spread beside the median, as the paired tables give it.
        b->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
        b->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
    }
    run.Execute();
    return 0;
}
