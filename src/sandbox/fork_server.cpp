#include "sandbox/fork_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

constexpr const char* kServeVariable = "PLIMBO_FORK_SERVER";
constexpr int kServerFd = 3;
constexpr uint32_t kMagic = 0x504c4653;  // the server's hello, so a stranger is not taken for one
constexpr size_t kJobCap = 256 * 1024;

enum class ReplyKind : int32_t { Hello = 1, Started, Refused, Ended };

// What the server says, in one message of its own each.
struct Reply {
    ReplyKind kind = ReplyKind::Hello;
    uint32_t magic = kMagic;
    int32_t pid = -1;
    int32_t error = 0;   // Refused: errno
    int32_t status = 0;  // Ended: the wait status
    int64_t utimeUs = 0, stimeUs = 0;
};

// The job: a plan as numbers and strings, each string its length first.
void PutNumber(std::string& out, uint64_t n) {
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}
void PutText(std::string& out, const std::string& s) {
    PutNumber(out, s.size());
    out += s;
}
void PutTexts(std::string& out, const std::vector<std::string>& list) {
    PutNumber(out, list.size());
    for (const std::string& s : list)
        PutText(out, s);
}

std::string Encode(const SandboxPlan& p) {
    std::string out;
    PutText(out, p.folder);
    PutNumber(out, static_cast<uint64_t>(p.abi));
    PutNumber(out, p.uid);
    PutNumber(out, static_cast<uint64_t>(p.cpuSeconds));
    PutNumber(out, p.memoryBytes);
    PutNumber(out, p.fileBytes);
    PutNumber(out, p.newNetwork ? 1 : 0);
    PutTexts(out, p.args);
    PutTexts(out, p.env);
    PutNumber(out, p.rules.size());
    for (const SandboxRule& r : p.rules) {
        PutText(out, r.path);
        PutNumber(out, r.access);
    }
    return out;
}

struct Decoder {
    const char* at;
    const char* end;
    bool ok = true;

    uint64_t Number() {
        uint64_t n = 0;
        if (end - at < static_cast<std::ptrdiff_t>(sizeof n)) {
            ok = false;
            return 0;
        }
        std::memcpy(&n, at, sizeof n);
        at += sizeof n;
        return n;
    }
    std::string Text() {
        const uint64_t size = Number();
        if (!ok || size > static_cast<uint64_t>(end - at)) {
            ok = false;
            return {};
        }
        std::string s(at, size);
        at += size;
        return s;
    }
    std::vector<std::string> Texts() {
        const uint64_t count = Number();
        std::vector<std::string> list;
        for (uint64_t k = 0; ok && k < count; ++k)
            list.push_back(Text());
        return list;
    }
};

bool Decode(const char* bytes, size_t size, SandboxPlan& p) {
    Decoder d{bytes, bytes + size};
    p.folder = d.Text();
    p.abi = static_cast<long>(d.Number());
    p.uid = static_cast<uid_t>(d.Number());
    p.cpuSeconds = static_cast<int>(d.Number());
    p.memoryBytes = d.Number();
    p.fileBytes = d.Number();
    p.newNetwork = d.Number() != 0;
    p.args = d.Texts();
    p.env = d.Texts();
    const uint64_t rules = d.Number();
    p.rules.clear();
    for (uint64_t k = 0; d.ok && k < rules; ++k) {
        SandboxRule r;
        r.path = d.Text();
        r.access = d.Number();
        p.rules.push_back(r);
    }
    if (!d.ok || d.at != d.end || p.args.empty())
        return false;
    SandboxPoint(p);
    return true;
}

// One message with up to three descriptors beside it (SCM_RIGHTS); whether
// it went whole.
bool SendWith(int socket, const void* bytes, size_t size, const int* fds, int count) {
    constexpr int kMaxFds = 3;
    if (count < 0 || count > kMaxFds)
        return false;
    struct iovec io = {const_cast<void*>(bytes), size};
    struct msghdr m = {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
    if (count > 0) {
        const size_t fdBytes = sizeof(int) * static_cast<size_t>(count);
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(fdBytes);
        struct cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fdBytes);
        std::memcpy(CMSG_DATA(c), fds, fdBytes);
    }
    ssize_t sent;
    while ((sent = sendmsg(socket, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(size);
}

bool SendReply(int socket, const Reply& r, int fd = -1) {
    return SendWith(socket, &r, sizeof r, &fd, fd >= 0 ? 1 : 0);
}

// One message and the descriptors that came with it (at most max; any
// more are closed). -1 at the end of the stream or an error.
ssize_t Receive(int socket, void* bytes, size_t size, int* fds, int max, int& got) {
    struct iovec io = {bytes, size};
    struct msghdr m = {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(socket, &m, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    got = 0;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); n >= 0 && c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t k = 0; k < count; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
            if (got < max)
                fds[got++] = fd;
            else
                close(fd);
        }
    }
    if (n <= 0 || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        for (int k = 0; k < got; ++k)
            close(fds[k]);
        got = 0;
        return -1;
    }
    return n;
}

// Waits up to waitMs for the socket to have something to read.
bool Readable(int socket, int waitMs) {
    struct pollfd p = {socket, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

bool ReadReply(int socket, Reply& r, int* fd) {
    int fds[1];
    int got = 0;
    const ssize_t n = Receive(socket, &r, sizeof r, fds, fd != nullptr ? 1 : 0, got);
    if (fd != nullptr)
        *fd = got == 1 ? fds[0] : -1;
    return n == static_cast<ssize_t>(sizeof r) && r.magic == kMagic;
}

}  // namespace

std::optional<int> ServeForksIfAsked(int& argc, char**& argv) {
    const char* asked = std::getenv(kServeVariable);
    if (asked == nullptr || std::strcmp(asked, "3") != 0)
        return std::nullopt;
    unsetenv(kServeVariable);
    const int socket = kServerFd;
    // A child's argv and environment point into its plan, which lives on.
    static SandboxPlan plan;
    static std::vector<char> job(kJobCap);
    // The system call filter, compiled once for all its children, which
    // inherit it (the server itself needs no socket but the one it has).
    const bool filtered = FilterSystemCalls();
    // One empty network for all its children, made once: a namespace of
    // their own each costs more than half a millisecond of a playback. Only
    // where the filter holds, so no child can make a socket in it to meet
    // another (or what one left running).
    const bool sharedNetwork =
        filtered && (unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0);
    if (!SendReply(socket, Reply{}))
        return 1;
    const pid_t self = getpid();
    for (;;) {
        int fds[3];
        int got = 0;
        const ssize_t n = Receive(socket, job.data(), job.size(), fds, 3, got);
        if (n < 0)
            return 0;  // the board is done with us
        Reply r;
        if (got != 3 || !Decode(job.data(), static_cast<size_t>(n), plan)) {
            for (int k = 0; k < got; ++k)
                close(fds[k]);
            r.kind = ReplyKind::Refused;
            r.error = EINVAL;
            SendReply(socket, r);
            continue;
        }
        if (filtered)
            plan.filterCalls = false;
        if (sharedNetwork)
            plan.newNetwork = false;
        const pid_t pid = fork();
        if (pid == 0) {
            close(socket);
            SandboxConfine(plan, self, fds[0], fds[1], fds[2]);
            // Confined: nothing more to tell on the status pipe, whose end
            // a started program would have closed at exec.
            close(kSandboxStatusFd);
            environ = plan.envp.data();
            argc = static_cast<int>(plan.args.size());
            argv = plan.argv.data();
            return std::nullopt;
        }
        const int forkError = errno;
        for (const int fd : fds)
            close(fd);
        if (pid < 0) {
            r.kind = ReplyKind::Refused;
            r.error = forkError;
            SendReply(socket, r);
            continue;
        }
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        r.kind = ReplyKind::Started;
        r.pid = pid;
        SendReply(socket, r, pidfd);
        if (pidfd >= 0)
            close(pidfd);
        // Its end is seen before it is reaped, so that whatever it left
        // running goes with it (its group, while that number cannot be
        // another's yet).
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        kill(-pid, SIGKILL);
        int raw = 0;
        struct rusage usage = {};
        while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
        }
        Reply ended;
        ended.kind = ReplyKind::Ended;
        ended.pid = pid;
        ended.status = raw;
        ended.utimeUs = usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec;
        ended.stimeUs = usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec;
        if (!SendReply(socket, ended))
            return 0;
    }
}

bool ForkServerCandidate(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    return in && std::memcmp(magic,
                             "\x7f"
                             "ELF",
                             4) == 0;
}

bool ForkServerStart(ForkServer& s, const std::string& program,
                     const std::vector<std::string>& environment, int waitMs) {
    ForkServerStop(s);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // Made before the fork: the child of a process with threads only
    // calls what is safe between fork and exec.
    std::vector<std::string> args = {program, "--version"};
    std::vector<std::string> env = {std::string(kServeVariable) + "=3", "PATH=/usr/bin:/bin",
                                    "LANG=C"};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        const int socket = fcntl(pair[1], F_DUPFD, 10);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (socket < 0 || null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 ||
            dup2(null, 2) != 2 || dup2(socket, kServerFd) != kServerFd)
            _exit(127);
        syscall(SYS_close_range, kServerFd + 1, ~0U, 0);
        setpgid(0, 0);
        // It goes with the thread that started it, and its children with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return false;
    }
    s.pid = pid;
    s.socket = pair[0];
    Reply hello;
    if (!Readable(s.socket, waitMs) || !ReadReply(s.socket, hello, nullptr) ||
        hello.kind != ReplyKind::Hello) {
        ForkServerStop(s, true);
        return false;
    }
    s.program = program;
    s.environment = environment;
    return true;
}

void ForkServerStop(ForkServer& s, bool killIt) {
    if (s.socket >= 0)
        close(s.socket);
    s.socket = -1;
    if (s.pid > 0) {
        // Idle, it ends at the end of its socket.
        if (killIt)
            kill(s.pid, SIGKILL);
        int raw = 0;
        while (waitpid(s.pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    s.pid = -1;
    s.program.clear();
    s.environment.clear();
}

ForkedChild ForkServerRun(ForkServer& s, const SandboxPlan& plan, int out, int err, int status,
                          int waitMs) {
    ForkedChild child;
    const std::string job = Encode(plan);
    if (job.size() > kJobCap) {
        child.words = "the job is too large for the playback server";
        return child;
    }
    const int fds[3] = {out, err, status};
    const bool sent = SendWith(s.socket, job.data(), job.size(), fds, 3);
    Reply r;
    if (!sent || !Readable(s.socket, waitMs) || !ReadReply(s.socket, r, &child.pidfd)) {
        child.words = "the playback server is gone";
        return child;
    }
    if (r.kind == ReplyKind::Started) {
        child.pid = r.pid;
        return child;
    }
    if (child.pidfd >= 0)
        close(child.pidfd);
    child.pidfd = -1;
    child.words = r.kind == ReplyKind::Refused
                      ? std::string("the playback server cannot fork: ") + std::strerror(r.error)
                      : "the playback server answered out of turn";
    return child;
}

bool ForkServerEnded(ForkServer& s, int& raw, struct rusage& usage) {
    Reply r;
    if (!ReadReply(s.socket, r, nullptr) || r.kind != ReplyKind::Ended)
        return false;
    raw = r.status;
    usage = {};
    usage.ru_utime.tv_sec = r.utimeUs / 1000000;
    usage.ru_utime.tv_usec = r.utimeUs % 1000000;
    usage.ru_stime.tv_sec = r.stimeUs / 1000000;
    usage.ru_stime.tv_usec = r.stimeUs % 1000000;
    return true;
}
