// The confinement of a child that plays something untrusted back: a
// folder of its own, limits, a user of its own when run as root,
// Landlock's rules, no new privileges, a system call filter, death with
// its parent, and nothing inherited but its three standard descriptors
// and the one it reports a failed step on. The board's verifier makes the
// plan; the child applies it either just before it runs the program
// (exec) or, forked from a server that already runs the program, just
// before it plays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Where the child tells what failed before the playback started.
constexpr int kSandboxStatusFd = 3;

// What Landlock can refuse and what the rules grant (the kernel's bits).
long LandlockAbi();
uint64_t LandlockHandledFs(long abi);
extern const uint64_t kLandlockFileReads;
extern const uint64_t kLandlockDirReads;
extern const uint64_t kLandlockRuns;
extern const uint64_t kLandlockFileWrites;

// Whether the system call filter is written for this architecture.
bool SystemCallFilterWritten();

// No new privileges, and the system call filter (no sockets, no io_uring,
// no other architecture's calls) on this process and all it forks; false
// when the kernel refused either, or where the filter is not written.
bool FilterSystemCalls();

// A path the child may use, and how; opened in the child (O_PATH), as
// Landlock's rules are made of open files.
struct SandboxRule {
    std::string path;
    uint64_t access = 0;  // on a folder and all below; a file gets the file rights of it
};

// Everything the child does, made before the fork: a child forked from a
// process with threads may call only async-signal-safe functions, so
// nothing the child does with a plan allocates.
struct SandboxPlan {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;  // point into args and env; see SandboxPoint
    std::string folder;
    std::vector<SandboxRule> rules;
    long abi = 0;
    uid_t uid = 0;  // 0: stays its parent's own
    int cpuSeconds = 30;
    uint64_t memoryBytes = 0;  // 0: no limit of address space
    uint64_t fileBytes = 0;
    // A network namespace of its own where the kernel allows one; false
    // where the child is forked into an empty one already (a server's).
    bool newNetwork = true;
    // The system call filter installed here; false where the child is
    // forked under it already (a server's, which its children inherit).
    bool filterCalls = true;
};

// Points argv and envp at args and env (after a copy or a read of a plan).
void SandboxPoint(SandboxPlan& p);

// The stage at which a child gave up, with its errno, on kSandboxStatusFd
// (two ints), and its words for the board.
enum class SandboxStage : int { Folder = 1, Rules, User, Reach, Filter, Confine, Exec };
const char* SandboxStageName(SandboxStage s);
[[noreturn]] void SandboxFail(SandboxStage stage);

// In the child: out, err and status become descriptors 1, 2 and
// kSandboxStatusFd, /dev/null 0, and every other descriptor is closed; then
// the plan is applied in its order (what it needs is opened before its
// limits are lowered and before it loses the right to open it). parent is
// the process whose end must end the child too. Returns with the child
// confined, or ends it (the stage said on kSandboxStatusFd). Only
// async-signal-safe calls.
void SandboxConfine(const SandboxPlan& p, pid_t parent, int out, int err, int status);

// The same, then runs p.argv[0] with p.envp. Never returns.
[[noreturn]] void SandboxExec(const SandboxPlan& p, pid_t parent, int out, int err, int status);
