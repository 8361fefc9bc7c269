// Safe replacement of a file: temporary file beside it (under a name nobody
// can guess, locked while it is written), flushed, renamed over it, folder
// flushed. POSIX rename is atomic, so the name always refers to
// the complete old file or the complete new one; the fsync before the rename
// keeps a crash from leaving an empty file under the old name.
#include "machine/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "machine/backend.h"
#include "machine/files.h"

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

namespace {

std::atomic<bool> scratchFiles{false};

// Flushes the folder's entry list so that the rename itself survives a crash.
// Some file systems refuse fsync on a folder; the file is in place by then,
// so that is not a failure of the replacement.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The writer's names and nothing else: "<base>" + kTemporaryMark and
// exactly kRandomLength characters of kRandomDigits. Anything else beside
// the file ("scores.dat.backup", "scores.dat.tmp.mine", "plimbo.ini.Mine01")
// is somebody's own and stays.
constexpr char kTemporaryMark[] = ".plimbo-tmp-";
constexpr size_t kRandomLength = 12;
constexpr char kRandomDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

bool IsTemporaryName(const std::string& name, const std::string& base) {
    const std::string prefix = base + kTemporaryMark;
    if (name.size() != prefix.size() + kRandomLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return name.find_first_not_of(kRandomDigits, prefix.size()) == std::string::npos;
}

// A fresh name nobody can guess: a folder full of pre-made names cannot
// stop a save.
std::string RandomSuffix() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<uint64_t> serial{0};
        bits = static_cast<uint64_t>(getpid()) << 32 ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               serial.fetch_add(0x9E3779B97F4A7C15u);
    }
    std::string suffix;
    for (size_t i = 0; i < kRandomLength; ++i) {
        suffix += kRandomDigits[bits % (sizeof kRandomDigits - 1)];
        bits /= sizeof kRandomDigits - 1;
    }
    return suffix;
}

// Gives the new file the old one's owner, group and permission bits, so that
// a file shared by a group stays shared. An owner we may not give keeps the
// group alone (a member may hand its file to its group); what cannot be
// copied at all is left as created.
void CopyOwnership(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    fchmod(fd, old.st_mode & 0777);
}

}  // namespace

void RemoveDeadTemporaries(const std::string& path) {
    const std::string folder = FolderOf(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, base))
            continue;
        const std::string full = folder + "/" + name;
        // Its writer holds a lock on it for as long as it lives, wherever
        // it runs; a file nobody locks is a leftover. Only regular files,
        // and never through a link.
        const int fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(full.c_str());
        close(fd);
    }
    closedir(dir);
}

int CreateTemporaryBeside(const std::string& path, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + kTemporaryMark + RandomSuffix();
        // 0666 less the umask: a new file gets the permissions a plain
        // create would have given it.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            temp.clear();
            return -1;
        }
        // The lock says "being written" to the sweep of every other copy.
        // A sweep may have taken the file in the moment before the lock:
        // then the name no longer leads to it, and a new one is made.
        struct stat mine {};
        struct stat named {};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &mine) != 0 ||
            lstat(temp.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        return fd;
    }
    temp.clear();
    errno = EEXIST;
    return -1;
}

AtomicFile::~AtomicFile() {
    Abort();
}

bool AtomicFile::Open(const std::string& path) {
    Abort();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // An existing file we may not write stays as it is, as a plain open for
    // writing would have refused it; a folder cannot be replaced at all.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (access(path.c_str(), W_OK) != 0)
            return false;
    }
    struct stat old {};
    const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    const int fd = CreateTemporaryBeside(path, temp);
    if (fd < 0)
        return false;
    if (replacing)
        CopyOwnership(fd, old);
    fd_ = fd;
    path_ = path;
    tempPath_ = std::move(temp);
    return true;
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return WriteAll(fd_, data, size);
}

bool AtomicFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // The file is renamed while still open and locked, so that no sweep
    // can take it between its last write and its new name.
    int error = 0;
    if (!scratchFiles && fsync(fd_) != 0)
        error = errno;
    if (error == 0 && rename(tempPath_.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error == 0)
        tempPath_.clear();
    if (close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error != 0) {
        Abort();
        errno = error;
        return false;
    }
    if (!scratchFiles)
        SyncFolder(FolderOf(path_));
    RemoveDeadTemporaries(path_);
    PlatformStorageChanged(path_);
    return true;
}

void AtomicFile::Abort() {
    const int saved = errno;
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    errno = saved;
}

void SetScratchFiles(bool scratch) {
    scratchFiles = scratch;
}
