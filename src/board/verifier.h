// Verifying a recording: the game's own playback of it, in a child process
// of its own with limits, in a fresh scratch folder. What the playback
// printed is the verdict; nothing the file claims about itself is believed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    // Folders and files the playback may read (and run) besides its own
    // folder, the artwork and the program: the libraries and the loader's
    // cache. Anything else of the machine it cannot open.
    std::vector<std::string> readable = {"/lib",       "/lib64",         "/usr/lib",
                                         "/usr/lib64", "/usr/local/lib", "/etc/ld.so.cache"};
    // Readable and runnable: the shells and tools a stand-in program uses.
    std::vector<std::string> runnable = {"/bin", "/usr/bin"};
    // Play back through a server that starts the program once per thread
    // and forks each playback, sandboxed alike, from it; a program that does
    // not serve (not one of this machine's programs, or one that does not
    // say it serves) is started for each playback instead.
    bool forkServer = true;
    // Start even where SandboxComplete() is false (said at start and in
    // /api/health).
    bool allowWeakerSandbox = false;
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
    double cpuSeconds = 0;  // what the playback cost, its children included
    // Verified:
    std::string version;
    uint32_t seed = 0;
    int64_t spanMs = 0;
    bool entered = false;
    std::string mode;
    int32_t score = 0;
    std::string name;
    // The game that ranks: the recording's last completed one (mode, score
    // and name above are its; name "" and place 0 when it entered no table).
    bool completed = false;
    int place = 0;
    std::string fingerprint;            // what that game did, whatever the file's bytes
    bool hasSession = false;            // the program records board sessions
    std::string session;                // the token recorded before that game ("" none)
    int64_t sessionSpanMs = 0;          // from that token's wait to the game's end
    std::optional<uint32_t> dailySeed;  // that game's seed, when a daily game
};

Verdict Verify(const VerifierOptions& options, const std::string& recording);

// Stops the calling thread's playback server, if it has one, and waits for
// its end (so that its CPU, and its children's, is counted as a child's).
void StopPlaybackServer();

// The first line PROGRAM --version prints, "" when it cannot be run.
std::string ProgramVersion(const std::string& program);

// What confines a playback on this machine, in a line for people (the
// start-up message, /api/health), and whether any part of it is missing:
// the system call filter (written for x86-64 only), Landlock (the kernel's),
// a user of its own (when the board runs as root).
std::string SandboxReport();
bool SandboxComplete();

// Removes the scratch folders (named as Verify names them) that no running
// verifier holds: those a killed server left behind. Returns how many.
int SweepScratch(const std::string& workDir);

// The program run with args (and the playback's environment) in a fresh
// scratch folder holding files (name, bytes) and a link to the artwork,
// under the same sandbox and limits as a playback; what it printed, how it
// ended, and the bytes of the file named keep ("" for none) afterwards.
struct SandboxedRun {
    bool started = false;  // false: words say why it could not start
    bool timedOut = false;
    int status = -1;  // the exit status, or 128 + the signal
    double cpuSeconds = 0;
    std::string out, err, kept, words;
};
SandboxedRun RunSandboxed(const VerifierOptions& options, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& keep = "");
