// Safe replacement of a file: temporary file beside it, flushed, renamed over
// it, folder flushed. POSIX rename is atomic, so the name always refers to
// the complete old file or the complete new one; the fsync before the rename
// keeps a crash from leaving an empty file under the old name.
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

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

// Removes the temporary files of earlier replacements of path whose process
// is gone (killed in the middle of a save): they are never renamed, and would
// otherwise pile up beside the file. A live process keeps its own.
void RemoveStaleTemporaries(const std::string& path) {
    const std::string folder = FolderOf(path);
    const size_t slash = path.find_last_of('/');
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '.' || pid == getpid())
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
}

}  // namespace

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
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp =
            path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
        // 0666 less the umask: the new file gets the permissions a plain
        // create would have given it.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            tempPath_ = std::move(temp);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, bytes, size);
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

bool AtomicFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int error = 0;
    if (fsync(fd_) != 0)
        error = errno;
    if (close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && rename(tempPath_.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Abort();
        errno = error;
        return false;
    }
    tempPath_.clear();
    SyncFolder(FolderOf(path_));
    RemoveStaleTemporaries(path_);
    return true;
}

void AtomicFile::Abort() {
    const int saved = errno;
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    errno = saved;
}
