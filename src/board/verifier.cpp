/*
 * Plays one recording back in a child process and turns the way it ended into a Verdict. Verify
 * makes a scratch folder, writes the recording into it and hands over to RunChild, which forks.
 * The child passes through StartPlayback, where limits and refusals are put on before exec, while
 * the parent gathers both output streams until they close or the deadline passes. The folder is
 * removed once RunChild returns, and the exit status then decides which output is read.
 */
#include "board/verifier.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

constexpr size_t kOutputCap = 64 * 1024;
constexpr const char* kFileName = "run.plimbo-replay";

// A filter that refuses socket(2) with EACCES: the playback has no use for
// the network, and this holds where namespaces are not allowed.
bool DenySockets() {
    // The two numbers that end a jump say how many instructions to skip when the test holds and
    // when it does not. SYS_socket skips 0 and reaches the EACCES return; another number skips 1
    // and lands on the last ALLOW. Call numbers differ between architectures, so the architecture
    // is compared first.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Debian 12's headers stop at the second version of Landlock's rules.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

// Writes anywhere but below folder are refused (Landlock, where the kernel
// has it): whatever goes wrong in a playback, it changes nothing of the
// machine outside its own scratch folder. Reads stay open, since the game
// needs its program, libraries and artwork.
void WriteOnlyBelow(const char* folder) {
    // With a null ruleset and this flag the call only reports which version of Landlock the kernel
    // has. Below 1 there is none to use, and the playback goes on without these rules.
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return;
    uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                      LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    // A ruleset naming a right the kernel does not know is refused as a whole, so newer rights are
    // added only from the version that brought them.
    if (abi >= 2)
        writes |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        writes |= LANDLOCK_ACCESS_FS_TRUNCATE;
    struct landlock_ruleset_attr ruleset = {};
    ruleset.handled_access_fs = writes;
    const int rules =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rules < 0)
        return;
    struct landlock_path_beneath_attr below = {};
    below.allowed_access = writes;
    below.parent_fd = open(folder, O_PATH | O_CLOEXEC);
    // And /dev/null, where programs send what they do not keep.
    struct landlock_path_beneath_attr null = {};
    null.allowed_access =
        LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : uint64_t{0});
    null.parent_fd = open("/dev/null", O_PATH | O_CLOEXEC);
    // From here a failure ends the child instead of letting it run without the rules; Verify
    // reports it as Failed with status 127.
    if (below.parent_fd < 0 || null.parent_fd < 0 ||
        syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &below, 0) != 0 ||
        syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &null, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, rules, 0) != 0)
        _exit(127);
    close(below.parent_fd);
    close(null.parent_fd);
    close(rules);
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
    const struct rlimit limit = {soft, hard};
    setrlimit(resource, &limit);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartPlayback(const VerifierOptions& o, const char* folder, char** argv,
                                char** envp, int statusFd) {
    // A process group of its own lets RunChild reach the playback and the processes it started in
    // that group with one kill(-pid).
    setpgid(0, 0);
    // The kernel sends SIGKILL when the thread that forked this child ends, so a playback does not
    // run on after a server that died.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A network of its own where the kernel allows one; the seccomp filter
    // below holds either way.
    if (unshare(CLONE_NEWNET) != 0)
        (void)!unshare(CLONE_NEWUSER | CLONE_NEWNET);
    if (chdir(folder) != 0)
        _exit(127);
    // With cpuSeconds at 10, SIGXCPU comes after 10 s of processor time and SIGKILL after 11 s,
    // should the first be caught. deadlineMs in RunChild counts time on the clock instead.
    Limit(RLIMIT_CPU, static_cast<rlim_t>(o.cpuSeconds), static_cast<rlim_t>(o.cpuSeconds) + 1);
    if (o.memoryBytes != 0)
        Limit(RLIMIT_AS, o.memoryBytes, o.memoryBytes);
    Limit(RLIMIT_FSIZE, o.fileBytes, o.fileBytes);
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_NOFILE, 64, 64);
    // No-new-privileges must come first: without it the kernel lets only a privileged process
    // install a seccomp filter or restrict itself with Landlock. Both outlast the execve below.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !DenySockets())
        _exit(127);
    WriteOnlyBelow(folder);
    execve(argv[0], argv, envp);
    // Kept before write, which may change errno; the parent takes these bytes as the sign that
    // exec failed.
    const int error = errno;
    (void)!write(statusFd, &error, sizeof error);
    _exit(127);
}

// The defaults describe a child that was never started: status stays -1 when a pipe or the fork
// fails, and Verify reports that as Broken.
struct Child {
    int status = -1;
    bool timedOut = false;
    bool execFailed = false;
    std::string out, err;
};

Child RunChild(const VerifierOptions& o, const fs::path& folder) {
    // Arguments and environment are built before fork because the child should not allocate
    // memory. argv and envp point into these strings, so args and env must not change once the
    // pointers are taken.
    std::vector<std::string> args = {o.program, "--headless", "--verdict-json", "--playback",
                                     kFileName};
    std::vector<std::string> env = {"HOME=" + folder.string(),
                                    "TMPDIR=" + (folder / "tmp").string(),
                                    "XDG_DATA_HOME=" + (folder / "share").string(),
                                    "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                    "PATH=/usr/bin:/bin",
                                    "LANG=C"};
    env.insert(env.end(), o.environment.begin(), o.environment.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string where = folder.string();

    Child child;
    // O_CLOEXEC closes these ends at exec, which is how the status pipe tells of a success. The
    // copies dup2 makes as 1 and 2 lack the flag and stay open.
    int out[2], err[2], status[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return child;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return child;
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        return child;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        StartPlayback(o, where.c_str(), argv.data(), envp.data(), status[1]);
    }
    // The parent must give up its write ends, or the reads below would never see the end of the
    // streams.
    for (int fd : {out[1], err[1], status[1]})
        close(fd);
    if (pid < 0) {
        for (int fd : {out[0], err[0], status[0]})
            close(fd);
        return child;
    }
    // exec's errno if exec failed; the pipe closes on a successful exec.
    int execError = 0;
    // Waits until exec succeeds or the child ends. A failed exec leaves a whole int in the pipe; a
    // success closes it and read returns 0. The deadline starts only afterwards.
    child.execFailed = read(status[0], &execError, sizeof execError) == sizeof execError;
    close(status[0]);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(o.deadlineMs);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&child.out, &child.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            child.timedOut = true;
            break;
        }
        const int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                // Output past the cap is read and dropped, since a child blocked on a full pipe
                // could not finish. The size is checked before the append, so 65535 bytes held
                // plus 4096 read make 69631 at most.
                if (sinks[k]->size() < kOutputCap)
                    sinks[k]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0)
            close(f.fd);
    }
    if (child.timedOut)
        kill(-pid, SIGKILL);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // Whatever it started goes with it.
    kill(-pid, SIGKILL);
    // A signal becomes 128 plus its number: SIGKILL, 9, gives 137, and Verify subtracts 128 again
    // for its message.
    child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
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

// The playback names the file it was given, perhaps with the scratch
// folder's path; the client knows it as its own, and the server's folders
// are none of its business.
std::string WithoutFileName(std::string line, const fs::path& folder) {
    const std::string full = (folder / kFileName).string();
    // The full path goes first, so that the two prefix tests below meet the bare name. The loop
    // ends because the replacement is shorter and cannot contain the path.
    for (size_t at; (at = line.find(full)) != std::string::npos;)
        line.replace(at, full.size(), kFileName);
    const std::string named = std::string(kFileName) + ": ";
    if (line.rfind(named, 0) == 0)
        line.erase(0, named.size());
    const std::string damaged = std::string("not verified: ") + kFileName + " ";
    // 14 is the length of "not verified: ", which stays while the file name and its space go: "not
    // verified: run.plimbo-replay is short" becomes "not verified: is short".
    if (line.rfind(damaged, 0) == 0)
        line.erase(14, damaged.size() - 14);
    return line;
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
            // Mode, score and name are required only of a run that entered; a missing field
            // throws, and the search goes on with the next line.
            if (v.entered) {
                v.mode = j.at("mode").get<std::string>();
                v.score = j.at("score").get<int32_t>();
                v.name = j.at("name").get<std::string>();
            }
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

Verdict Verify(const VerifierOptions& o, const std::string& recording) {
    Verdict v;
    std::error_code ec;
    fs::create_directories(o.workDir, ec);
    std::string pattern = (fs::path(o.workDir) / "verify-XXXXXX").string();
    // mkdtemp replaces the six X in place with a unique ending and creates the folder, so calls at
    // the same time do not share one.
    if (mkdtemp(pattern.data()) == nullptr) {
        v.words = "cannot make a scratch folder in " + o.workDir + ": " + std::strerror(errno);
        return v;
    }
    const fs::path folder = pattern;
    fs::create_directories(folder / "tmp", ec);
    {
        std::ofstream file(folder / kFileName, std::ios::binary);
        file.write(recording.data(), static_cast<std::streamsize>(recording.size()));
        if (!file) {
            v.words = "cannot write into " + folder.string();
            fs::remove_all(folder, ec);
            return v;
        }
    }
    // The playback runs inside the scratch folder, so the link puts the artwork at graphics below
    // it. A relative target would be looked up from the link's own folder, hence absolute.
    fs::create_directory_symlink(fs::absolute(fs::path(o.gameDir) / "graphics", ec),
                                 folder / "graphics", ec);
    const Child child = RunChild(o, folder);
    fs::remove_all(folder, ec);  // the artwork link, not what it leads to

    if (child.execFailed || (child.status < 0)) {
        v.kind = Verdict::Kind::Broken;
        v.words = "cannot run " + o.program;
        return v;
    }
    // Tested before the status, since a playback killed at the deadline would otherwise be
    // reported as stopped by signal 9.
    if (child.timedOut) {
        v.kind = Verdict::Kind::Failed;
        v.words =
            "the playback did not finish within " + std::to_string(o.deadlineMs / 1000) + " s";
        return v;
    }
    switch (child.status) {
        case 0:
            if (ReadVerdict(child.out, v)) {
                v.kind = Verdict::Kind::Verified;
                v.words = LastLine(child.out.substr(0, child.out.find('\n')));
            } else {
                v.kind = Verdict::Kind::Broken;
                v.words = "the playback gave no verdict";
            }
            return v;
        case 1:
            v.kind = Verdict::Kind::Diverged;
            v.words = LastLine(child.out);
            return v;
        case 2:
            v.kind = Verdict::Kind::Refused;
            v.words = WithoutFileName(LastLine(child.err), folder);
            return v;
        default:
            v.kind = Verdict::Kind::Failed;
            v.words =
                child.status > 128
                    ? "the playback was stopped by signal " + std::to_string(child.status - 128)
                    : "the playback ended with status " + std::to_string(child.status);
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
    // A program that could not be started ends with 127 in the child and gives "" here, like one
    // that fails or is killed.
    if (pid < 0 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        return "";
    text = text.substr(0, text.find('\n'));
    // "plimbo 1.0.0" → "1.0.0"
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}
