#include "sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// Debian 12's headers stop at the second version of Landlock's rules.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

const uint64_t kLandlockFileReads = LANDLOCK_ACCESS_FS_READ_FILE;
const uint64_t kLandlockDirReads = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
const uint64_t kLandlockRuns = LANDLOCK_ACCESS_FS_EXECUTE;
const uint64_t kLandlockFileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

namespace {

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

// The system calls a playback has no use for: sockets (it needs no network;
// this holds where namespaces are not allowed) and io_uring (which makes
// sockets past this filter). Calls of another architecture's
// table (i386's int 0x80, x32) would pass by the numbers below: they end
// the process.
bool InstallFilter() {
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
    return true;  // not written for this architecture: the board's report says so
#endif
}

// Landlock's rules: the folder is the playback's own; what the plan names
// it may read (or run); nothing else of the machine, neither to read nor to
// write. Returns the ruleset to apply once the rest is done, -1 (errno set)
// when it cannot be made, or -2 where the kernel has no Landlock.
int MakeFileRules(const SandboxPlan& p) {
    if (p.abi < 1)
        return -2;
    RulesetAttr attr;
    attr.fs = LandlockHandledFs(p.abi);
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
    for (const SandboxRule& r : p.rules) {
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

// No capabilities, in whatever user namespace it is (a server's own, made
// for its network, gives its children all of them there): a started
// program loses them at exec, a forked one here.
bool DropCapabilities() {
    struct {
        uint32_t version;
        int pid;
    } header = {0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3
    struct {
        uint32_t effective, permitted, inheritable;
    } data[2] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

// The three pipes go to fds 1, 2 and kSandboxStatusFd, /dev/null to 0;
// every other descriptor the parent had (its sockets, its database) is
// closed.
void Descriptors(int out, int err, int status) {
    // Out of the way first, in case a pipe landed on 0..3.
    const int o = fcntl(out, F_DUPFD_CLOEXEC, 10);
    const int e = fcntl(err, F_DUPFD_CLOEXEC, 10);
    const int s = fcntl(status, F_DUPFD_CLOEXEC, 10);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (o < 0 || e < 0 || s < 0 || null < 0 || dup2(null, 0) != 0 || dup2(o, 1) != 1 ||
        dup2(e, 2) != 2 || dup2(s, kSandboxStatusFd) != kSandboxStatusFd)
        _exit(127);
    fcntl(kSandboxStatusFd, F_SETFD, FD_CLOEXEC);
    syscall(SYS_close_range, kSandboxStatusFd + 1, ~0U, 0);
}

}  // namespace

long LandlockAbi() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// What the kernel of this ABI can refuse: everything a file system offers.
uint64_t LandlockHandledFs(long abi) {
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

bool SystemCallFilterWritten() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

bool FilterSystemCalls() {
    return SystemCallFilterWritten() && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           InstallFilter();
}

void SandboxPoint(SandboxPlan& p) {
    p.argv.clear();
    p.envp.clear();
    for (std::string& a : p.args)
        p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (std::string& e : p.env)
        p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
}

const char* SandboxStageName(SandboxStage s) {
    switch (s) {
        case SandboxStage::Folder:
            return "entering its folder";
        case SandboxStage::Rules:
            return "making its file rules";
        case SandboxStage::User:
            return "taking a user of its own";
        case SandboxStage::Reach:
            return "reaching its folder as its own user";
        case SandboxStage::Filter:
            return "filtering its system calls";
        case SandboxStage::Confine:
            return "confining its files";
        case SandboxStage::Exec:
            return "starting the program";
    }
    return "starting";
}

void SandboxFail(SandboxStage stage) {
    const int record[2] = {static_cast<int>(stage), errno};
    (void)!write(kSandboxStatusFd, record, sizeof record);
    _exit(127);
}

void SandboxConfine(const SandboxPlan& p, pid_t parent, int out, int err, int status) {
    Descriptors(out, err, status);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // A network of its own where the kernel allows one; the system call
    // filter below holds either way.
    if (p.newNetwork && unshare(CLONE_NEWNET) != 0)
        (void)!unshare(CLONE_NEWUSER | CLONE_NEWNET);
    if (chdir(p.folder.c_str()) != 0)
        SandboxFail(SandboxStage::Folder);
    const int rules = MakeFileRules(p);
    if (rules == -1)
        SandboxFail(SandboxStage::Rules);
    Limit(RLIMIT_CPU, static_cast<rlim_t>(p.cpuSeconds), static_cast<rlim_t>(p.cpuSeconds) + 1);
    if (p.memoryBytes != 0)
        Limit(RLIMIT_AS, p.memoryBytes, p.memoryBytes);
    Limit(RLIMIT_FSIZE, p.fileBytes, p.fileBytes);
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_NOFILE, 64, 64);
    if (p.uid != 0)
        Limit(RLIMIT_NPROC, 256, 256);  // counted for its user alone
    if (!TakeUser(p.uid))
        SandboxFail(SandboxStage::User);
    // A change of user clears the parent-death signal: asked for again, so
    // a parent that dies takes its playbacks with it.
    if (p.uid != 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(127);
    if (p.uid != 0 && access(p.folder.c_str(), R_OK | W_OK | X_OK) != 0)
        SandboxFail(SandboxStage::Reach);
    if (!DropCapabilities())
        SandboxFail(SandboxStage::User);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || (p.filterCalls && !InstallFilter()))
        SandboxFail(SandboxStage::Filter);
    if (rules >= 0) {
        if (syscall(SYS_landlock_restrict_self, rules, 0) != 0)
            SandboxFail(SandboxStage::Confine);
        close(rules);
    }
}

void SandboxExec(const SandboxPlan& p, pid_t parent, int out, int err, int status) {
    SandboxConfine(p, parent, out, err, status);
    execve(p.argv[0], p.argv.data(), p.envp.data());
    SandboxFail(SandboxStage::Exec);
}
