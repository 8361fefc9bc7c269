// Benchmarks that pair the game's code ("NAME/ours") with the same work done
// by SDL2 ("NAME/SDL") in one run, and end with a table of the ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Keeps each benchmark's time per iteration (ns) for the table: the median
// when the run was repeated (--benchmark_repetitions), else the single run.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nanos;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                nanos[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
                nanos[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    std::set<std::string> medians_;
};

// The command line less --table=FILE, which names a file for the table.
struct PairedRun {
    std::vector<char*> args;
    std::string tablePath;

    PairedRun(int argc, char** argv) {
        for (int i = 0; i < argc; ++i) {
            if (std::strncmp(argv[i], "--table=", 8) == 0) {
                tablePath = argv[i] + 8;
            } else {
                args.push_back(argv[i]);
            }
        }
    }

    // Runs the registered benchmarks, then prints (and writes) the table of
    // pairs with times in units of unitNanos ("ns": 1, "us": 1000).
    void Run(const std::vector<std::string>& pairs, double unitNanos, const char* unit) {
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        RecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        std::string table = std::string("| operation | ours (") + unit + ") | SDL2 (" + unit +
                            ") | ours / SDL |\n|---|---:|---:|---:|\n";
        for (const std::string& name : pairs) {
            const auto ours = reporter.nanos.find(name + "/ours");
            const auto sdl = reporter.nanos.find(name + "/SDL");
            if (ours == reporter.nanos.end() || sdl == reporter.nanos.end())
                continue;
            char line[200];
            std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.2f |\n", name.c_str(),
                          ours->second / unitNanos, sdl->second / unitNanos,
                          ours->second / sdl->second);
            table += line;
        }
        std::printf("\n%s", table.c_str());
        if (!tablePath.empty()) {
            if (FILE* f = std::fopen(tablePath.c_str(), "w")) {
                std::fputs(table.c_str(), f);
                std::fclose(f);
            }
        }
    }
};
