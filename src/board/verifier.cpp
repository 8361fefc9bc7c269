#include "board/verifier.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "port/record/record_format.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOutputCap = 64 * 1024;
constexpr const char* kFileName = "run.plimbo-replay";
constexpr const char* kScratchPrefix = "verify-";
constexpr int kStatusFd = 3;  // the child tells what failed before exec here

// Debian 12's headers stop at the second version of Landlock's rules.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
constexpr uint64_t kNetBindTcp = 1ULL << 0;
constexpr uint64_t kNetConnectTcp = 1ULL << 1;
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The ruleset of the newest kernels; an older one is given only the part
// it knows (its size says which).
struct RulesetAttr {
    uint64_t fs = 0;
    uint64_t net = 0;
    uint64_t scoped = 0;
};

constexpr uint64_t kFileReads = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t kDirReads = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kRuns = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr uint64_t kFileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

long LandlockAbi() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// What the kernel of this ABI can refuse: everything a file system offers.
uint64_t HandledFs(long abi) {
    uint64_t all =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
        LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
        LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
        LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        all |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        all |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        all |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return all;
}

// A path the playback may use, and how; opened in the child (O_PATH), as
// Landlock's rules are made of open files.
struct Rule {
    std::string path;
    uint64_t access = 0;  // on a folder and all below; a file gets the file rights of it
};

// Everything the child does between fork and exec, made before the fork:
// the child may call only async-signal-safe functions, so nothing there
// allocates.
struct Plan {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
    std::string folder;
    std::vector<Rule> rules;
    long abi = 0;
    uid_t uid = 0;  // 0: stays the board's own
    const VerifierOptions* options = nullptr;
};

// The stage at which the child gave up, with its errno, on kStatusFd.
enum class Stage : int { Folder = 1, Rules, User, Reach, Filter, Confine, Exec };

const char* StageName(Stage s) {
    switch (s) {
        case Stage::Folder:
            return "entering its folder";
        case Stage::Rules:
            return "making its file rules";
        case Stage::User:
            return "taking a user of its own";
        case Stage::Reach:
            return "reaching its folder as its own user";
        case Stage::Filter:
            return "filtering its system calls";
        case Stage::Confine:
            return "confining its files";
        case Stage::Exec:
            return "starting the program";
    }
    return "starting";
}

[[noreturn]] void Fail(Stage stage) {
    const int record[2] = {static_cast<int>(stage), errno};
    (void)!write(kStatusFd, record, sizeof record);
    _exit(127);
}

#if defined(__x86_64__)
constexpr bool kFilterWritten = true;
#else
constexpr bool kFilterWritten = false;
#endif

// The system calls a playback has no use for: sockets (it needs no network;
// this holds where namespaces are not allowed) and io_uring (which makes
// sockets past this filter). Calls of another architecture's
// table (i386's int 0x80, x32) would pass by the numbers below: they end
// the process.
bool FilterSystemCalls() {
#if defined(__x86_64__)
    constexpr uint32_t kRefused = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),  // x32's numbers
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, kRefused),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return true;  // not written for this architecture: SandboxReport says so
#endif
}

// Landlock's rules: the folder is the playback's own; what the plan names
// it may read (or run); nothing else of the machine, neither to read nor to
// write. Returns the ruleset to apply once the rest is done, -1 (errno set)
// when it cannot be made, or -2 where the kernel has no Landlock.
int MakeFileRules(const Plan& p) {
    if (p.abi < 1)
        return -2;
    RulesetAttr attr;
    attr.fs = HandledFs(p.abi);
    size_t size = sizeof attr.fs;
    if (p.abi >= 4) {
        attr.net = kNetBindTcp | kNetConnectTcp;
        size += sizeof attr.net;
    }
    if (p.abi >= 6) {
        // No signals to processes outside the playback (the board's own,
        // under the same user), no abstract sockets outside it either.
        attr.scoped = kScopeAbstractUnix | kScopeSignal;
        size += sizeof attr.scoped;
    }
    const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (rules < 0)
        return -1;
    const uint64_t fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                LANDLOCK_ACCESS_FS_IOCTL_DEV;
    for (const Rule& r : p.rules) {
        const int fd = open(r.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES)
                continue;  // a library folder this machine has not, or not for us
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return -1;
        }
        struct landlock_path_beneath_attr beneath = {};
        beneath.parent_fd = fd;
        beneath.allowed_access = r.access & attr.fs;
        if (!S_ISDIR(st.st_mode))
            beneath.allowed_access &= fileRights;
        const long added =
            syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        close(fd);
        if (added != 0)
            return -1;
    }
    return rules;
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
    const struct rlimit limit = {soft, hard};
    setrlimit(resource, &limit);
}

// Takes the user the plan gives, with no supplementary groups: the
// playback then has none of root's capabilities and none of its files.
bool TakeUser(uid_t uid) {
    if (uid == 0)
        return true;
    return syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresgid, uid, uid, uid) == 0 &&
           syscall(SYS_setresuid, uid, uid, uid) == 0 && geteuid() == uid;
}

// The three pipes go to fds 1, 2 and kStatusFd, /dev/null to 0; every other
// descriptor the server had (its sockets, its database) is closed.
void Descriptors(int out, int err, int status) {
    // Out of the way first, in case a pipe landed on 0..3.
    const int o = fcntl(out, F_DUPFD_CLOEXEC, 10);
    const int e = fcntl(err, F_DUPFD_CLOEXEC, 10);
    const int s = fcntl(status, F_DUPFD_CLOEXEC, 10);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (o < 0 || e < 0 || s < 0 || null < 0 || dup2(null, 0) != 0 || dup2(o, 1) != 1 ||
        dup2(e, 2) != 2 || dup2(s, kStatusFd) != kStatusFd)
        _exit(127);
    fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    syscall(SYS_close_range, kStatusFd + 1, ~0U, 0);
}

// In the child, between fork and exec: only async-signal-safe calls. The
// order matters: what it needs is opened before its limits are lowered and
// before it loses the right to open it.
[[noreturn]] void ChildMain(const Plan& p, pid_t parent, int out, int err, int status) {
    Descriptors(out, err, status);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // A network of its own where the kernel allows one; the system call
    // filter below holds either way.
    if (unshare(CLONE_NEWNET) != 0)
        (void)!unshare(CLONE_NEWUSER | CLONE_NEWNET);
    if (chdir(p.folder.c_str()) != 0)
        Fail(Stage::Folder);
    const int rules = MakeFileRules(p);
    if (rules == -1)
        Fail(Stage::Rules);
    const VerifierOptions& o = *p.options;
    Limit(RLIMIT_CPU, static_cast<rlim_t>(o.cpuSeconds), static_cast<rlim_t>(o.cpuSeconds) + 1);
    if (o.memoryBytes != 0)
        Limit(RLIMIT_AS, o.memoryBytes, o.memoryBytes);
    Limit(RLIMIT_FSIZE, o.fileBytes, o.fileBytes);
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_NOFILE, 64, 64);
    if (p.uid != 0)
        Limit(RLIMIT_NPROC, 256, 256);  // counted for its user alone
    if (!TakeUser(p.uid))
        Fail(Stage::User);
    // A change of user clears the parent-death signal: asked for again, so
    // a board that dies takes its playbacks with it.
    if (p.uid != 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(127);
    if (p.uid != 0 && access(p.folder.c_str(), R_OK | W_OK | X_OK) != 0)
        Fail(Stage::Reach);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !FilterSystemCalls())
        Fail(Stage::Filter);
    if (rules >= 0) {
        if (syscall(SYS_landlock_restrict_self, rules, 0) != 0)
            Fail(Stage::Confine);
        close(rules);
    }
    execve(p.argv[0], p.argv.data(), p.envp.data());
    Fail(Stage::Exec);
}

// Each playback a user of its own when the board runs as root, from a range
// no account uses; they never share one while they run.
constexpr uid_t kFirstPlaybackUser = 1900000000;
std::atomic<uint32_t> nextPlaybackUser{0};

Plan MakePlan(const VerifierOptions& o, const fs::path& folder,
              const std::vector<std::string>& args) {
    Plan p;
    p.options = &o;
    p.args = args;
    p.args.insert(p.args.begin(), o.program);
    p.folder = folder.string();
    p.env = {"HOME=" + p.folder,
             "TMPDIR=" + (folder / "tmp").string(),
             "XDG_DATA_HOME=" + (folder / "share").string(),
             "XDG_CONFIG_HOME=" + (folder / "config").string(),
             "PATH=/usr/bin:/bin",
             "LANG=C"};
    p.env.insert(p.env.end(), o.environment.begin(), o.environment.end());
    for (std::string& a : p.args)
        p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (std::string& e : p.env)
        p.envp.push_back(e.data());
    p.envp.push_back(nullptr);

    p.abi = LandlockAbi();
    std::error_code ec;
    const uint64_t all = HandledFs(p.abi);
    p.rules.push_back({p.folder, all});
    // The artwork as the link leads, so the rule holds what is opened.
    const fs::path art = fs::canonical(fs::path(o.gameDir) / "graphics", ec);
    if (!ec)
        p.rules.push_back({art.string(), kDirReads});
    const fs::path program = fs::canonical(o.program, ec);
    p.rules.push_back({ec ? o.program : program.string(), kFileReads | kRuns});
    for (const std::string& r : o.readable)
        p.rules.push_back({r, kDirReads | kRuns});
    for (const std::string& r : o.runnable)
        p.rules.push_back({r, kDirReads | kRuns});
    p.rules.push_back({"/dev/null", kFileReads | kFileWrites});
    p.rules.push_back({"/dev/zero", kFileReads});
    p.rules.push_back({"/dev/urandom", kFileReads});
    // Its own /proc entry (opened in the child, so the child's), which the
    // loader and the sanitizers read.
    p.rules.push_back({"/proc/self", kDirReads});
    if (geteuid() == 0)
        p.uid = kFirstPlaybackUser + (nextPlaybackUser++ % 65536);
    return p;
}

// A child started, and the ends of its pipes the server reads.
struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int out = -1, err = -1, status = -1;
    std::string words;  // why it could not start
};

Spawned Spawn(const Plan& p) {
    Spawned s;
    int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        s.words = std::string("no pipes: ") + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1], status[0], status[1]})
            if (fd >= 0)
                close(fd);
        return s;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        ChildMain(p, parent, out[1], err[1], status[1]);
    for (int fd : {out[1], err[1], status[1]})
        close(fd);
    if (pid < 0) {
        s.words = std::string("cannot fork: ") + std::strerror(errno);
        for (int fd : {out[0], err[0], status[0]})
            close(fd);
        return s;
    }
    s.pid = pid;
    s.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    s.out = out[0];
    s.err = err[0];
    s.status = status[0];
    return s;
}

struct Child {
    int status = -1;
    bool timedOut = false;
    std::string startError;  // the stage the child gave up at, before exec
    double cpuSeconds = 0;
    std::string out, err;
};

// Reads what the child prints and waits for its end, all within the
// deadline: at the deadline it is killed, with whatever it started.
Child Collect(Spawned& s, std::chrono::steady_clock::time_point deadline) {
    Child child;
    struct pollfd fds[4] = {
        {s.out, POLLIN, 0}, {s.err, POLLIN, 0}, {s.status, POLLIN, 0}, {s.pidfd, POLLIN, 0}};
    std::string startRecord;
    std::string* sinks[3] = {&child.out, &child.err, &startRecord};
    bool exited = false;
    int raw = 0;
    struct rusage usage = {};
    auto reap = [&](int flags) {
        const pid_t got = wait4(s.pid, &raw, flags, &usage);
        if (got == s.pid || (got < 0 && errno == ECHILD))
            exited = true;
    };
    for (;;) {
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0 && exited)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            child.timedOut = !exited;
            break;
        }
        const int n = poll(fds, 4, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int k = 0; k < 3; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                if (sinks[k]->size() < kOutputCap)
                    sinks[k]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
            }
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0) {
            // Whatever it left running goes with it (its group, while its
            // number cannot be another's yet); their pipes then close.
            kill(-s.pid, SIGKILL);
            reap(WNOHANG);
            fds[3].fd = -1;
        }
        if (s.pidfd < 0 && fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0)
            break;  // no pidfd (an old kernel): waited for below
    }
    for (int k = 0; k < 3; ++k) {
        if (fds[k].fd >= 0)
            close(fds[k].fd);
    }
    if (!exited) {
        kill(-s.pid, SIGKILL);
        kill(s.pid, SIGKILL);
        // A killed process goes at once: this wait is its last moment.
        while (wait4(s.pid, &raw, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    if (s.pidfd >= 0)
        close(s.pidfd);
    child.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    int record[2] = {0, 0};
    if (startRecord.size() == sizeof record) {
        std::memcpy(record, startRecord.data(), sizeof record);
        child.startError =
            std::string(StageName(static_cast<Stage>(record[0]))) + ": " + std::strerror(record[1]);
    }
    return child;
}

// The last line of text that is not empty.
std::string LastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

// A line fit to pass on: printable ASCII, not too long.
bool Plain(const std::string& line) {
    if (line.empty() || line.size() > 300)
        return false;
    for (const char c : line) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The shapes a refusal of the playback takes on its last line of standard
// error: the file it was given named first, or "not verified: FILE ...".
// The name is taken out (the client knows the file as its own); anything of
// another shape is not the game's and reaches nobody.
bool RefusalWords(std::string line, std::string& words) {
    const std::string named = std::string(kFileName) + ": ";
    const std::string damaged = std::string("not verified: ") + kFileName + " ";
    if (StartsWith(line, named))
        line.erase(0, named.size());
    else if (StartsWith(line, damaged))
        line.erase(14, damaged.size() - 14);
    else
        return false;
    if (!Plain(line))
        return false;
    words = line;
    return true;
}

// "diverged at wait N (M:SS.mmm): what": the playback's own words.
bool DivergedWords(const std::string& line) {
    if (!StartsWith(line, "diverged at wait ") || !Plain(line))
        return false;
    size_t at = 17;
    const size_t digits = line.find_first_not_of("0123456789", at);
    return digits != std::string::npos && digits > at && line.compare(digits, 2, " (") == 0 &&
           line.find("): ", digits) != std::string::npos;
}

// The game's fatal path: a message of its own list on one line, the path
// (or what it could not do) on the next. For the server's log and its 500.
bool FatalWords(const std::string& err, std::string& words) {
    std::string text = err;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t cut = text.rfind('\n');
    if (cut == std::string::npos)
        return false;
    const size_t before = text.rfind('\n', cut - 1);
    const std::string message = text.substr(before == std::string::npos ? 0 : before + 1,
                                            cut - (before == std::string::npos ? 0 : before + 1));
    const std::string detail = text.substr(cut + 1);
    if (message != "File not found" && message != "Path not found" && message != "Disk full" &&
        message != "Path/File access error")
        return false;
    if (!Plain(detail))
        return false;
    words = message + " (" + detail + ")";
    return true;
}

bool ReadVerdict(const std::string& out, Verdict& v) {
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] != '{')
            continue;
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || j.value("verified", false) != true)
            continue;
        try {
            v.version = j.at("version").get<std::string>();
            v.seed = j.at("seed").get<uint32_t>();
            v.spanMs = j.at("span_ms").get<int64_t>();
            v.entered = j.at("entered").get<bool>();
            // A program that does not say which game was completed ranks
            // the one that entered a table.
            v.completed = j.value("completed", v.entered);
            if (v.completed) {
                v.mode = j.at("mode").get<std::string>();
                v.score = j.at("score").get<int32_t>();
                v.name = j.at("name").get<std::string>();
                v.place = j.value("place", 0);
            }
            v.fingerprint = j.value("fingerprint", "");
            v.hasSession = j.contains("session");
            if (v.hasSession) {
                v.session = j.at("session").get<std::string>();
                v.sessionSpanMs = j.value("session_span_ms", int64_t{0});
            }
            if (j.contains("daily_seed"))
                v.dailySeed = j.at("daily_seed").get<uint32_t>();
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        return true;
    }
    return false;
}

// A scratch folder, held (flock) while in use so that a sweep by another
// server on the same work folder leaves it alone.
struct Scratch {
    fs::path path;
    int lock = -1;
    std::string error;

    explicit Scratch(const std::string& workDir) {
        std::error_code ec;
        fs::create_directories(workDir, ec);
        std::string pattern =
            (fs::path(workDir) / (std::string(kScratchPrefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a scratch folder in " + workDir + ": " + std::strerror(errno);
            return;
        }
        path = pattern;
        lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        fs::create_directories(path / "tmp", ec);
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);  // the artwork link, not what it leads to
        if (lock >= 0)
            close(lock);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

SandboxedRun RunSandboxed(const VerifierOptions& o, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& keep) {
    SandboxedRun run;
    Scratch scratch(o.workDir);
    if (!scratch.error.empty()) {
        run.words = scratch.error;
        return run;
    }
    const fs::path& folder = scratch.path;
    std::error_code ec;
    for (const auto& [name, bytes] : files) {
        fs::create_directories((folder / name).parent_path(), ec);
        if (!WriteFile(folder / name, bytes)) {
            run.words = "cannot write into " + folder.string();
            return run;
        }
    }
    fs::create_directory_symlink(fs::absolute(fs::path(o.gameDir) / "graphics", ec),
                                 folder / "graphics", ec);
    const Plan plan = MakePlan(o, folder, args);
    if (plan.uid != 0) {
        // Its own user writes in its folder, and reaches it through ours.
        (void)!chown(folder.c_str(), plan.uid, plan.uid);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec))
            (void)!lchown(e.path().c_str(), plan.uid, plan.uid);
        fs::permissions(o.workDir, fs::perms::others_exec, fs::perm_options::add, ec);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(o.deadlineMs);
    Spawned spawned = Spawn(plan);
    if (spawned.pid < 0) {
        run.words = spawned.words;
        return run;
    }
    Child child = Collect(spawned, deadline);
    if (!child.startError.empty()) {
        run.words = "cannot run " + o.program + ": " + child.startError;
        return run;
    }
    run.started = true;
    run.timedOut = child.timedOut;
    run.status = child.status;
    run.cpuSeconds = child.cpuSeconds;
    // Paths in its words are told inside its folder: the server's folders
    // are none of a client's business.
    const std::string inside = folder.string() + "/";
    for (std::string* text : {&child.out, &child.err}) {
        for (size_t at; (at = text->find(inside)) != std::string::npos;)
            text->erase(at, inside.size());
    }
    run.out = std::move(child.out);
    run.err = std::move(child.err);
    if (!keep.empty()) {
        std::ifstream in(folder / keep, std::ios::binary);
        run.kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return run;
}

Verdict Verify(const VerifierOptions& o, const std::string& recording) {
    Verdict v;
    const SandboxedRun run = RunSandboxed(
        o, {"--headless", "--verdict-json", "--playback", kFileName}, {{kFileName, recording}});
    v.cpuSeconds = run.cpuSeconds;
    if (!run.started) {
        v.kind = Verdict::Kind::Broken;
        v.words = run.words;
        return v;
    }
    if (run.timedOut) {
        v.kind = Verdict::Kind::Failed;
        v.words =
            "the playback did not finish within " + std::to_string(o.deadlineMs / 1000) + " s";
        return v;
    }
    switch (run.status) {
        case kPlaybackVerified:
            if (ReadVerdict(run.out, v)) {
                v.kind = Verdict::Kind::Verified;
                const std::string first = LastLine(run.out.substr(0, run.out.find('\n')));
                v.words = StartsWith(first, "verified: ") && Plain(first) ? first : "verified";
            } else {
                v.kind = Verdict::Kind::Broken;
                v.words = "the playback gave no verdict";
            }
            return v;
        case kPlaybackDiverged:
            v.kind = Verdict::Kind::Diverged;
            v.words = LastLine(run.out);
            if (!DivergedWords(v.words))
                v.words = "the playback went another way";
            return v;
        case kPlaybackRefused:
            v.kind = Verdict::Kind::Refused;
            if (!RefusalWords(LastLine(run.err), v.words)) {
                v.kind = Verdict::Kind::Broken;
                v.words = "the playback refused the recording in words it does not use";
            }
            return v;
        case 255:
            // The game's fatal path: a file of the game folder it could not
            // read, say. The server's fault, never the run's.
            v.kind = Verdict::Kind::Broken;
            if (!FatalWords(run.err, v.words))
                v.words = "the playback ended with status 255";
            return v;
        default:
            v.kind = Verdict::Kind::Failed;
            v.words = run.status > 128
                          ? "the playback was stopped by signal " + std::to_string(run.status - 128)
                          : "the playback ended with status " + std::to_string(run.status);
            return v;
    }
}

std::string ProgramVersion(const std::string& program) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while (pid > 0 && (got = read(out[0], buffer, sizeof buffer)) > 0 && text.size() < 4096)
        text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int raw = 0;
    if (pid > 0)
        waitpid(pid, &raw, 0);
    if (pid < 0 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        return "";
    text = text.substr(0, text.find('\n'));
    // "plimbo 1.0.0" → "1.0.0"
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

bool SandboxComplete() {
    return kFilterWritten && LandlockAbi() >= 1;
}

std::string SandboxReport() {
    const long abi = LandlockAbi();
    std::string text = kFilterWritten
                           ? "system calls filtered (no sockets)"
                           : "no system call filter on this architecture (written for x86-64)";
    if (abi >= 1) {
        text += "; files confined by Landlock (version " + std::to_string(abi) + ")";
        if (abi < 6)
            text += ", though signals to the board's own user are not fenced";
    } else {
        text +=
            "; no Landlock in this kernel: a playback may read and write what the board's "
            "user may";
    }
    text += geteuid() == 0 ? "; each playback a user of its own"
                           : "; playbacks run as the board's user";
    return text;
}

int SweepScratch(const std::string& workDir) {
    int swept = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(workDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() != std::strlen(kScratchPrefix) + 6 || !StartsWith(name, kScratchPrefix) ||
            !e.is_directory(ec) || e.is_symlink(ec))
            continue;
        const int fd = open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held by a verifier that runs: not ours to take.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fs::remove_all(e.path(), ec);
            ++swept;
        }
        close(fd);
    }
    return swept;
}
