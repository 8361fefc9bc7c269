// The game's files on a POSIX system.
#include "machine/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "machine/atomic_file.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The one table from error numbers to reports.
FileError FileErrorFromCode(int code, const std::string& path) {
    switch (code) {
        case 0:
            return FileError::kNone;
        case ENOENT:
            return IsFolder(FolderOf(path)) ? FileError::kFileNotFound : FileError::kPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return FileError::kPathNotFound;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileError::kDiskFull;
        case EISDIR:
            return FileError::kNotRegular;
        default:
            // EACCES, EPERM, EROFS, EIO and the rest: the file is there and
            // cannot be used.
            return FileError::kAccess;
    }
}

InputFile::InputFile() = default;

InputFile::~InputFile() {
    Close();
}

FileError InputFile::Open(const std::string& path) {
    Close();
    // Without O_NONBLOCK, opening a pipe waits for a writer and a device may
    // wait for its hardware; the flag is cleared again once the file is known
    // to be a regular one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileErrorFromCode(errno, path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        close(fd);
        return FileErrorFromCode(code, path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return FileError::kNotRegular;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return FileError::kNone;
}

void InputFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    size_ = 0;
}

bool InputFile::IsOpen() const {
    return fd_ >= 0;
}

uint64_t InputFile::Size() const {
    return size_;
}

FileError InputFile::ReadAt(uint64_t offset, void* data, size_t size, size_t& got) const {
    got = 0;
    if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX))
        return fd_ < 0 ? FileError::kAccess : FileError::kNone;
    auto* bytes = static_cast<uint8_t*>(data);
    while (got < size) {
        const uint64_t at = offset + got;
        if (at > static_cast<uint64_t>(INT64_MAX))
            break;
        const ssize_t n = pread(fd_, bytes + got, size - got, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileError::kAccess;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return FileError::kNone;
}

FileError ReadSmallFile(const std::string& path, std::string& bytes, size_t limit) {
    bytes.clear();
    InputFile file;
    if (const FileError error = file.Open(path); error != FileError::kNone)
        return error;
    if (file.Size() > limit)
        return FileError::kTooLarge;
    // The size can change under us: read one byte past the limit to notice a
    // file that grew, and never more.
    bytes.resize(static_cast<size_t>(file.Size()) + 1);
    size_t got = 0;
    size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() > limit)
                return FileError::kTooLarge;
            bytes.resize(std::min(limit + 1, bytes.size() * 2 + 4096));
        }
        if (const FileError error =
                file.ReadAt(total, bytes.data() + total, bytes.size() - total, got);
            error != FileError::kNone)
            return error;
        if (got == 0)
            break;
        total += got;
    }
    if (total > limit)
        return FileError::kTooLarge;
    bytes.resize(total);
    return FileError::kNone;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return true;
}

FileLock::~FileLock() {
    Release();
}

bool FileLock::Take(const std::string& path, InputFile& file) {
    Release();
    // Copies of this game take turns on the file's folder first: that lock
    // is held only for the moments of a save, so even when a stranger holds
    // the file's own lock for good, two copies never read and write the
    // file at the same time.
    // (Longer than the wait for the file's lock below, which a copy may
    // spend holding this one.)
    const auto giveUp = [](int seconds) {
        return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    };
    folder_ = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) {
        const auto until = giveUp(20);
        while (flock(folder_, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A save takes milliseconds; a program that holds the file's lock for
    // longer than this is stopped or hung, and waiting for it would hang
    // this one. The file is then read as it is now, unlocked: whatever it
    // holds is newer than what this copy read at its start.
    const auto until = giveUp(5);
    for (;;) {
        if (file.Open(path) != FileError::kNone) {
            Release();
            return false;
        }
        if (flock(file.fd_, LOCK_EX | LOCK_NB) == 0) {
            // Locked; but if another copy replaced the file meanwhile, the
            // lock is on the old version, which nobody reads any more.
            struct stat locked {};
            struct stat named {};
            if (fstat(file.fd_, &locked) == 0 && stat(path.c_str(), &named) == 0 &&
                locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
                file.size_ = static_cast<uint64_t>(locked.st_size);
                file_ = &file;
                return true;
            }
        } else if ((errno != EWOULDBLOCK && errno != EINTR) ||
                   std::chrono::steady_clock::now() > until) {
            return true;  // no locks on this file system, or a lock never given up
        }
        file.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FileLock::Release() {
    if (file_ != nullptr && file_->fd_ >= 0)
        flock(file_->fd_, LOCK_UN);
    file_ = nullptr;
    if (folder_ >= 0)
        close(folder_);  // and with it the folder's lock
    folder_ = -1;
}

OutputFile::OutputFile() : file_(std::make_unique<AtomicFile>()) {}

OutputFile::~OutputFile() = default;

FileError OutputFile::Open(const std::string& path) {
    path_ = path;
    if (file_->Open(path))
        return FileError::kNone;
    return FileErrorFromCode(errno, path);
}

FileError OutputFile::Write(const void* data, size_t size) {
    if (file_->Write(data, size))
        return FileError::kNone;
    return FileErrorFromCode(errno, path_);
}

FileError OutputFile::Commit() {
    if (file_->Commit())
        return FileError::kNone;
    return FileErrorFromCode(errno, path_);
}

void OutputFile::Abort() {
    file_->Abort();
}
