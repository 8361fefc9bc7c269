// Verifying a recording: the game's own playback of it, in a child process
// of its own with limits, in a fresh scratch folder. What the playback
// printed is the verdict; nothing the file claims about itself is believed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VerifierOptions {
    std::string program;  // the game, run as PROGRAM --headless --playback FILE
    std::string gameDir;  // holds the artwork (graphics/) the playback draws
    std::string workDir;  // scratch folders are made here
    int cpuSeconds = 30;  // RLIMIT_CPU
    uint64_t memoryBytes = uint64_t{1} << 30;  // RLIMIT_AS; 0: none (sanitizer builds)
    uint64_t fileBytes = uint64_t{16} << 20;   // RLIMIT_FSIZE
    int deadlineMs = 60000;                    // killed after this much real time
    std::vector<std::string> environment;      // NAME=VALUE given to the playback
};

struct Verdict {
    enum class Kind {
        Verified,  // reproduced; the fields below say what it proved
        Diverged,  // played another way (words: the playback's own)
        Refused,   // not playable: damaged, another format or version (words say)
        Failed,    // the playback did not finish: deadline, limit, crash (words say)
        Broken,    // the verifier itself could not run (a fault of the server)
    };
    Kind kind = Kind::Broken;
    std::string words;
    // Verified:
    std::string version;
    uint32_t seed = 0;
    int64_t spanMs = 0;
    bool entered = false;
    std::string mode;
    int32_t score = 0;
    std::string name;
};

Verdict Verify(const VerifierOptions& options, const std::string& recording);

// The first line PROGRAM --version prints, "" when it cannot be run.
std::string ProgramVersion(const std::string& program);
