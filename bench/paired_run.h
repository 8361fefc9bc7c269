// Benchmarks that pair the game's code ("NAME/ours") with the same work done
// by SDL2 ("NAME/SDL") in one run, and end with a table of the ratios.
//
// The figures are CPU time, not wall time: on a machine shared with other
// work a descheduled thread adds wall time that no code of ours or SDL's
// spent. The run is repeated (9 rounds unless --benchmark_repetitions says
// otherwise) with --benchmark_enable_random_interleaving, so each round runs
// every benchmark once in a fresh random order and a burst of load falls on
// both sides of a pair alike. The ratio of a pair is taken per round, and
// the table gives the median round with the lowest and highest beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Keeps each benchmark's CPU time per iteration (ns) in every round.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<int64_t, double>> nanos;      // name -> round -> CPU ns
    std::map<std::string, std::map<int64_t, double>> wallNanos;  // the same in wall time
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double unit = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            nanos[run.run_name.function_name][run.repetition_index] =
                run.GetAdjustedCPUTime() * unit;
            wallNanos[run.run_name.function_name][run.repetition_index] =
                run.GetAdjustedRealTime() * unit;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Median, lowest and highest of a set of figures.
struct Spread {
    double median = 0, low = 0, high = 0;
    size_t count = 0;
    static Spread Of(std::vector<double> v) {
        Spread s;
        s.count = v.size();
        if (v.empty())
            return s;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        s.low = v.front();
        s.high = v.back();
        return s;
    }
};

// The command line less --table=FILE, which names a file for the table, and
// --iterations=N, which runs every benchmark for exactly N iterations, once
// (for instruction counts: bench/graphics/count_instructions.sh); otherwise
// `rounds` interleaved repetitions are added unless the command line sets
// them (9 for the pairs; a program of times too short for 9 to settle asks
// for more).
struct PairedRun {
    std::vector<char*> args;
    std::string tablePath;
    int64_t iterations = 0;

    // args may point into the object itself (the repetitions it adds).
    PairedRun(const PairedRun&) = delete;
    PairedRun& operator=(const PairedRun&) = delete;

    PairedRun(int argc, char** argv, int rounds = 9) {
        bool repetitions = false, interleaving = false;
        for (int i = 0; i < argc; ++i) {
            if (std::strncmp(argv[i], "--table=", 8) == 0) {
                tablePath = argv[i] + 8;
                continue;
            }
            if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
                iterations = std::atoll(argv[i] + 13);
                continue;
            }
            repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
            interleaving = interleaving ||
                           std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
            args.push_back(argv[i]);
        }
        static char kInterleaving[] = "--benchmark_enable_random_interleaving=true";
        if (!repetitions && iterations <= 0) {
            repetitionsArg = "--benchmark_repetitions=" + std::to_string(rounds);
            args.push_back(repetitionsArg.data());
        }
        if (!interleaving && iterations <= 0)
            args.push_back(kInterleaving);
    }

    // Registers a benchmark ("NAME/ours", "NAME/SDL", ...); returned for any
    // further settings of its own.
    template <class Function, class... Args>
    benchmark::internal::Benchmark* Add(const std::string& name, Function&& function,
                                        Args&&... arguments) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
            name.c_str(), std::forward<Function>(function), std::forward<Args>(arguments)...);
        if (iterations > 0)
            b->Iterations(iterations);
        return b;
    }

    // Runs the registered benchmarks, then prints (and writes) the table of
    // pairs with times in units of unitNanos ("ns": 1, "us": 1000).
    void Run(const std::vector<std::string>& pairs, double unitNanos, const char* unit) {
        Execute();
        Table(pairs, unitNanos, unit, "SDL", "SDL2");
    }

    void Execute() {
        int count = static_cast<int>(args.size());
        args.push_back(nullptr);
        benchmark::Initialize(&count, args.data());
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }

    // The table of "NAME/ours" against "NAME/peer" (labelled peerLabel),
    // printed and added to the --table file.
    // wall: wall time instead of CPU time (for work that waits, such as a
    // flush to disk, which CPU time leaves out).
    void Table(const std::vector<std::string>& pairs, double unitNanos, const char* unit,
               const std::string& peer, const std::string& peerLabel, bool wall = false) {
        const auto& times = wall ? reporter.wallNanos : reporter.nanos;
        std::string table = std::string("| operation | ours (") + unit + ") | " + peerLabel + " (" +
                            unit + ") | ratio | lowest–highest | rounds ≥ 1.0 |\n" +
                            "|---|---:|---:|---:|---:|---:|\n";
        for (const std::string& name : pairs) {
            const auto ours = times.find(name + "/ours");
            const auto other = times.find(name + "/" + peer);
            if (ours == times.end() || other == times.end())
                continue;
            std::vector<double> oursTimes, otherTimes, ratios;
            for (const auto& [round, ns] : ours->second)
                oursTimes.push_back(ns / unitNanos);
            for (const auto& [round, ns] : other->second) {
                otherTimes.push_back(ns / unitNanos);
                const auto same = ours->second.find(round);
                if (same != ours->second.end() && ns > 0)
                    ratios.push_back(same->second / ns);
            }
            const Spread o = Spread::Of(oursTimes), p = Spread::Of(otherTimes),
                         r = Spread::Of(ratios);
            const long above =
                std::count_if(ratios.begin(), ratios.end(), [](double x) { return x >= 1.0; });
            char line[400];
            std::snprintf(line, sizeof line,
                          "| %s | %.1f (%.1f–%.1f) | %.1f (%.1f–%.1f) | %.2f | %.2f–%.2f | %ld of "
                          "%zu |\n",
                          name.c_str(), o.median, o.low, o.high, p.median, p.low, p.high, r.median,
                          r.low, r.high, above, r.count);
            table += line;
        }
        std::printf(
            "\n%s time per iteration: median of the rounds (lowest–highest); the ratio, "
            "ours / %s, is the median of the per-round ratios.\n\n%s",
            wall ? "Wall" : "CPU", peerLabel.c_str(), table.c_str());
        if (!tablePath.empty()) {
            if (FILE* f = std::fopen(tablePath.c_str(), tableWritten ? "a" : "w")) {
                std::fputs((tableWritten ? "\n" + table : table).c_str(), f);
                std::fclose(f);
            }
            tableWritten = true;
        }
    }

  private:
    std::string repetitionsArg;
    RecordingReporter reporter;
    bool tableWritten = false;
};
