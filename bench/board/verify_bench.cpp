// Verifications a second on one core: the board's whole verification of a
// recording (scratch folder, sandboxed child process, the game's playback,
// the verdict), one after another. Each playback uses one core, so this is
// the rate per core. The child's CPU time is reported beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

void Verifications(benchmark::State& state, const std::string& script, bool floorLevel) {
    const board_test::Recorded& r = board_test::Record(script, 1, floorLevel);
    VerifierOptions o;
    o.program = floorLevel ? board_test::TestGame() : std::string(PLIMBO_BINARY);
    o.gameDir = board_test::GameFolder();
    o.workDir = (fs::temp_directory_path() / "board-verify-bench").string();
    if (floorLevel)
        o.environment = {board_test::kFloorEnvironment};
#if defined(__SANITIZE_ADDRESS__)
    o.memoryBytes = 0;
#endif
    const double cpuBefore = ChildCpuSeconds();
    for (auto _ : state) {
        const Verdict v = Verify(o, r.bytes);
        if (v.kind != Verdict::Kind::Verified) {
            state.SkipWithError(v.words.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["child_cpu_ms"] = benchmark::Counter((ChildCpuSeconds() - cpuBefore) * 1000.0 /
                                                        static_cast<double>(state.iterations()));
    state.counters["game_s"] = static_cast<double>(r.spanMs) / 1000.0;
    std::error_code ec;
    fs::remove_all(o.workDir, ec);
}

BENCHMARK_CAPTURE(Verifications, ClassicWonFloor, board_test::kWinClassic, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenWonFloor, board_test::kWinOneScreen, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verifications, OneScreenTimeUpRandomLevel, kOneScreenTimeUp, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
