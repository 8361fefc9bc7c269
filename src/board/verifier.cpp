#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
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
#include "sandbox/fork_server.h"
#include "sandbox/sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOutputCap = 64 * 1024;
constexpr const char* kFileName = "run.plimbo-replay";
constexpr const char* kScratchPrefix = "verify-";

// Each playback a user of its own when the board runs as root, from a range
// no account uses; they never share one while they run.
constexpr uid_t kFirstPlaybackUser = 1900000000;
std::atomic<uint32_t> nextPlaybackUser{0};

SandboxPlan MakePlan(const VerifierOptions& o, const fs::path& folder,
                     const std::vector<std::string>& args) {
    SandboxPlan p;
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
    SandboxPoint(p);
    p.cpuSeconds = o.cpuSeconds;
    p.memoryBytes = o.memoryBytes;
    p.fileBytes = o.fileBytes;

    p.abi = LandlockAbi();
    std::error_code ec;
    const uint64_t all = LandlockHandledFs(p.abi);
    p.rules.push_back({p.folder, all});
    // The artwork as the link leads, so the rule holds what is opened.
    const fs::path art = fs::canonical(fs::path(o.gameDir) / "graphics", ec);
    if (!ec)
        p.rules.push_back({art.string(), kLandlockDirReads});
    const fs::path program = fs::canonical(o.program, ec);
    p.rules.push_back({ec ? o.program : program.string(), kLandlockFileReads | kLandlockRuns});
    for (const std::string& r : o.readable)
        p.rules.push_back({r, kLandlockDirReads | kLandlockRuns});
    for (const std::string& r : o.runnable)
        p.rules.push_back({r, kLandlockDirReads | kLandlockRuns});
    p.rules.push_back({"/dev/null", kLandlockFileReads | kLandlockFileWrites});
    p.rules.push_back({"/dev/zero", kLandlockFileReads});
    p.rules.push_back({"/dev/urandom", kLandlockFileReads});
    // Its own /proc entry (opened in the child, so the child's), which the
    // loader and the sanitizers read.
    p.rules.push_back({"/proc/self", kLandlockDirReads});
    if (geteuid() == 0)
        p.uid = kFirstPlaybackUser + (nextPlaybackUser++ % 65536);
    return p;
}

// The program started once per thread that verifies, forking a sandboxed
// child for each playback: a board's worker keeps its own, and it goes
// with the thread (its parent-death signal is the thread's).
struct ServerSlot {
    ForkServer server;
    pid_t owner = getpid();  // a process forked from ours has a copy, not the server
    // A program (with its environment) that would not serve: played by
    // fork and exec, and not asked again.
    std::string refusedProgram;
    std::vector<std::string> refusedEnvironment;
    // The slot as this process's own: a copy made by fork forgets the
    // server (its socket is the other process's conversation).
    ServerSlot& Own() {
        if (owner != getpid()) {
            if (server.socket >= 0)
                close(server.socket);
            server = ForkServer{};
            owner = getpid();
        }
        return *this;
    }
    ~ServerSlot() {
        if (owner == getpid())
            ForkServerStop(server);
    }
};
thread_local ServerSlot serverSlot;

// The server for these options, started when there is none yet; nullptr
// where the program does not serve.
ForkServer* ServerFor(const VerifierOptions& o) {
    ServerSlot& slot = serverSlot.Own();
    ForkServer& s = slot.server;
    if (s.socket >= 0 && s.program == o.program && s.environment == o.environment)
        return &s;
    if (!o.forkServer ||
        (slot.refusedProgram == o.program && slot.refusedEnvironment == o.environment))
        return nullptr;
    if (ForkServerCandidate(o.program) &&
        ForkServerStart(s, o.program, o.environment, o.deadlineMs))
        return &s;
    slot.refusedProgram = o.program;
    slot.refusedEnvironment = o.environment;
    return nullptr;
}

// A child started, and the ends of its pipes the server reads.
struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int out = -1, err = -1, status = -1;
    ForkServer* server = nullptr;  // forked by it, reaped by it; null: our own child
    std::string words;             // why it could not start
};

Spawned Spawn(const SandboxPlan& p, ForkServer* server, int waitMs) {
    Spawned s;
    int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        s.words = std::string("no pipes: ") + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1], status[0], status[1]})
            if (fd >= 0)
                close(fd);
        return s;
    }
    pid_t pid = -1;
    if (server != nullptr) {
        const ForkedChild forked = ForkServerRun(*server, p, out[1], err[1], status[1], waitMs);
        pid = forked.pid;
        s.pidfd = forked.pidfd;
        s.server = server;
        if (pid < 0) {
            s.words = forked.words;
            ForkServerStop(*server, true);
        }
    } else {
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
            SandboxExec(p, parent, out[1], err[1], status[1]);
        if (pid < 0)
            s.words = std::string("cannot fork: ") + std::strerror(errno);
        else
            s.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }
    for (int fd : {out[1], err[1], status[1]})
        close(fd);
    if (pid < 0) {
        for (int fd : {out[0], err[0], status[0]})
            close(fd);
        return s;
    }
    s.pid = pid;
    s.out = out[0];
    s.err = err[0];
    s.status = status[0];
    return s;
}

struct Child {
    int status = -1;
    bool timedOut = false;
    std::string startError;   // the stage the child gave up at, before it played
    bool serverGone = false;  // its server ended first, and took it along
    double cpuSeconds = 0;
    std::string out, err;
};

// Reads what the child prints and waits for its end, all within the
// deadline: at the deadline it is killed, with whatever it started.
Child Collect(Spawned& s, std::chrono::steady_clock::time_point deadline) {
    Child child;
    ForkServer* server = s.server;
    // Our own child's end shows on its pidfd; a server's child's in the
    // server's word, once the server has reaped it.
    struct pollfd fds[4] = {{s.out, POLLIN, 0},
                            {s.err, POLLIN, 0},
                            {s.status, POLLIN, 0},
                            {server != nullptr ? server->socket : s.pidfd, POLLIN, 0}};
    std::string startRecord;
    std::string* sinks[3] = {&child.out, &child.err, &startRecord};
    bool exited = false;
    bool& serverGone = child.serverGone;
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
            if (server != nullptr) {
                // The server has reaped it, and killed what it left running;
                // a server that is gone took its child with it.
                if (!ForkServerEnded(*server, raw, usage)) {
                    serverGone = true;
                    raw = SIGKILL;
                }
                exited = true;
            } else {
                // Whatever it left running goes with it (its group, while its
                // number cannot be another's yet); their pipes then close.
                kill(-s.pid, SIGKILL);
                reap(WNOHANG);
            }
            fds[3].fd = -1;
        }
        if (server == nullptr && s.pidfd < 0 && fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0)
            break;  // no pidfd (an old kernel): waited for below
    }
    for (int k = 0; k < 3; ++k) {
        if (fds[k].fd >= 0)
            close(fds[k].fd);
    }
    if (!exited && server != nullptr) {
        // Killed through its pidfd (its number may not be its own any
        // more); the server then says so, having killed its group. One that
        // does not answer is killed, and its child with it.
        if (s.pidfd < 0 || syscall(SYS_pidfd_send_signal, s.pidfd, SIGKILL, nullptr, 0) != 0)
            kill(-s.pid, SIGKILL);
        struct pollfd answer = {server->socket, POLLIN, 0};
        while (poll(&answer, 1, 10000) < 0 && errno == EINTR) {
        }
        if ((answer.revents & POLLIN) == 0 || !ForkServerEnded(*server, raw, usage)) {
            serverGone = true;
            raw = SIGKILL;
        }
    } else if (!exited) {
        kill(-s.pid, SIGKILL);
        kill(s.pid, SIGKILL);
        // A killed process goes at once: this wait is its last moment.
        while (wait4(s.pid, &raw, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    if (serverGone)
        ForkServerStop(*server, true);
    if (s.pidfd >= 0)
        close(s.pidfd);
    child.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    int record[2] = {0, 0};
    if (startRecord.size() == sizeof record) {
        std::memcpy(record, startRecord.data(), sizeof record);
        child.startError = std::string(SandboxStageName(static_cast<SandboxStage>(record[0]))) +
                           ": " + std::strerror(record[1]);
    }
    return child;
}

// The last line of text that is not empty.
std::string LastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    // In the text a, newline, b, newline, end has dropped from 4 to 3, the search back from 2
    // finds the newline at 1, and the result is b.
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
    const SandboxPlan plan = MakePlan(o, folder, args);
    if (plan.uid != 0) {
        // Its own user writes in its folder, and reaches it through ours.
        (void)!chown(folder.c_str(), plan.uid, plan.uid);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec))
            (void)!lchown(e.path().c_str(), plan.uid, plan.uid);
        fs::permissions(o.workDir, fs::perms::others_exec, fs::perm_options::add, ec);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(o.deadlineMs);
    Spawned spawned = Spawn(plan, ServerFor(o), o.deadlineMs);
    if (spawned.pid < 0 && spawned.server != nullptr)
        spawned =
            Spawn(plan, nullptr, o.deadlineMs);  // the server is gone: started again next time
    if (spawned.pid < 0) {
        run.words = spawned.words;
        return run;
    }
    Child child = Collect(spawned, deadline);
    if (child.serverGone) {
        // The board's fault, never the run's: played again by a server
        // started anew when it is sent again.
        run.words = "the playback's server ended while it played";
        return run;
    }
    if (!child.startError.empty()) {
        run.words = "cannot run " + o.program + ": " + child.startError;
        return run;
    }
    // A playback that crashed or had to be killed may have been a probe of
    // the layout its server's children all share: the next one is forked
    // by a server started anew, laid out afresh.
    if (spawned.server != nullptr && (child.timedOut || child.status > kPlaybackRefused))
        ForkServerStop(*spawned.server, true);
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

void StopPlaybackServer() {
    ForkServerStop(serverSlot.Own().server);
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
    // A program that could not be started ends with 127 in the child and gives "" here, like one
    // that fails or is killed.
    if (pid < 0 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        return "";
    text = text.substr(0, text.find('\n'));
    // "plimbo 1.0.0" → "1.0.0"
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

bool SandboxComplete() {
    return SystemCallFilterWritten() && LandlockAbi() >= 1;
}

std::string SandboxReport() {
    const long abi = LandlockAbi();
    std::string text = SystemCallFilterWritten()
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
