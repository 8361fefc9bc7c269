// What the reliability tests share: a scratch copy of the game's files, the
// program run as a child with its status and report, and fatal reports turned
// into exceptions for the tests that call the library directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_copy.h"

namespace rel {

using test_support::GameCopy;
using test_support::ReadBytes;
using test_support::WriteBytes;

struct RunResult {
    int status = -1;        // exit status, -1 when ended by a signal
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // killed after the time allowed
    std::string errors;     // everything written to stderr

    // The first line of errors: the fatal message, if any.
    std::string Message() const;
};

// Runs argv (argv[0] a path or a name on PATH) in dir, stdout discarded,
// stderr kept. extraEnv entries are "NAME=value".
RunResult Run(const std::vector<std::string>& argv, const std::filesystem::path& dir,
              int timeoutSeconds = 120, const std::vector<std::string>& extraEnv = {});

// The game's command line for a headless run of script (a file name in the
// working folder) with a fixed seed.
std::vector<std::string> GameCommand(const std::string& script, uint32_t seed = 1);

// The scores file as the game writes it: entries give name and score for the
// Classic places 1..10, then the One Screen places 1..10; fewer entries are
// filled up with blank names and score 0.
std::string ScoresText(const std::vector<std::pair<std::string, int32_t>>& entries);

// A fatal report raised inside the test process.
struct FatalReport : std::runtime_error {
    FatalReport(const std::string& message, int status)
        : std::runtime_error(message), status(status) {}
    int status;
};
// From now on every fatal report of the platform throws FatalReport instead of
// ending the process.
void ThrowOnFatal();

}  // namespace rel
