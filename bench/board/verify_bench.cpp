// Verifications a second on one core: the board's whole verification of a
// recording (scratch folder, sandboxed child process, the game's playback,
// the verdict), one after another. Each playback uses one core, so this is
// the rate per core. The child's CPU time is reported beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include <filesystem>

#include "board/verifier.h"
#include "tests/board/board_support.h"

namespace {

namespace fs = std::filesystem;

// A One Screen game on a random level left alone until the time is up:
// the real game's level building and play, entering no table.
const std::string kOneScreenTimeUp =
    "wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 12000\ntap Space\nwait 300\n";

double ChildCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The program that plays back: the game as built (with its window's
// libraries), or its headless-only build, which loads none of SDL's; either
// started for each playback (Exec) or once, forking each playback (the
// board's way where the program serves).
enum class Program { Game, Headless };

void Verifications(benchmark::State& state, const std::string& script, bool floorLevel,
                   Program program, bool server) {
    const board_test::Recorded& r = board_test::Record(script, 1, floorLevel);
    VerifierOptions o;
    if (program == Program::Headless)
        o.program = floorLevel ? PLIMBO_TEST_LEVEL_HEADLESS : PLIMBO_HEADLESS_BINARY;
    else
        o.program = floorLevel ? board_test::TestGame() : std::string(PLIMBO_BINARY);
    o.gameDir = board_test::GameFolder();
    o.workDir = (fs::temp_directory_path() / "board-verify-bench").string();
    if (floorLevel)
        o.environment = {board_test::kFloorEnvironment};
#if defined(__SANITIZE_ADDRESS__)
    o.memoryBytes = 0;
#endif
    o.forkServer = server;
    // Each run starts its own server (when it has one), so its start is
    // counted and shared over the recordings it served.
    StopPlaybackServer();
    const double cpuBefore = ChildCpuSeconds();
    double playbacks = 0;
    for (auto _ : state) {
        const Verdict v = Verify(o, r.bytes);
        if (v.kind != Verdict::Kind::Verified) {
            state.SkipWithError(v.words.c_str());
            break;
        }
        playbacks += v.cpuSeconds;
    }
    state.SetItemsProcessed(state.iterations());
    // The server's own CPU (its start, its forks) reaches our children's
    // count once it has ended; its children's through it.
    StopPlaybackServer();
    const double cpu = ChildCpuSeconds() - cpuBefore;
    state.counters["server_cpu_ms"] =
        benchmark::Counter((cpu - playbacks) * 1000.0 / static_cast<double>(state.iterations()));
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
    // What a board's cores give: verifications per second of the playbacks' CPU.
    state.counters["per_cpu_s"] = static_cast<double>(state.iterations()) / cpu;
    // CPU time holds up under load better than real time; say the load.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        state.counters["load1"] = load[0];
    state.counters["game_s"] = static_cast<double>(r.spanMs) / 1000.0;
    std::error_code ec;
    fs::remove_all(o.workDir, ec);
}

BENCHMARK_CAPTURE(Verifications, ClassicWonFloor, board_test::kWinClassic, true, Program::Game,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, ClassicWonFloorHeadless, board_test::kWinClassic, true,
                  Program::Headless, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, ClassicWonFloorHeadlessExec, board_test::kWinClassic, true,
                  Program::Headless, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenWonFloor, board_test::kWinOneScreen, true, Program::Game,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenWonFloorHeadless, board_test::kWinOneScreen, true,
                  Program::Headless, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenWonFloorHeadlessExec, board_test::kWinOneScreen, true,
                  Program::Headless, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenTimeUpRandomLevel, kOneScreenTimeUp, false, Program::Game,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenTimeUpRandomLevelHeadless, kOneScreenTimeUp, false,
                  Program::Headless, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenTimeUpRandomLevelHeadlessExec, kOneScreenTimeUp, false,
                  Program::Headless, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
