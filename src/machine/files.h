// The game's files: opening, reading whole small files, reading at offsets,
// replacing a file safely, and the one table that turns a failure into the
// report the game ends with.
//
// Every game file is something a player can replace with anything: a pipe,
// a device, a folder, a link to /dev/zero, a sparse file of gigabytes. So a
// file is opened without waiting (a pipe with no writer would block the open
// for ever), only a regular file is accepted, and whole-file reads stop at a
// limit. Nothing here names the machine's own calls, so another back end
// (the browser's file system) can provide the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Why a file operation failed, in the terms of the game's reports.
enum class FileError : uint8_t {
    kNone,
    kFileNotFound,  // the folder is there, the file is not
    kPathNotFound,  // a folder on the way is missing or not a folder
    kDiskFull,      // no room, a quota, a file-size limit
    kAccess,        // permissions, a read-only disk, an I/O error, anything else
    kNotRegular,    // a folder, pipe, device or socket where a file should be
    kTooLarge,      // larger than the reader takes
};

// The game's report for an error: "File not found", "Path not found",
// "Disk full" or "Path/File access error" (the last also for a file that is
// not a regular file or is too large; the detail line then says which).
const char* FileErrorMessage(FileError error);

// Ends the program through the fatal path with the error's report; the detail
// line names path (and says what is wrong with it when the message alone
// would not).
[[noreturn]] void FileFatal(FileError error, const std::string& path);

// The error of a failed call on path, from the machine's error number.
// "Not found" is told apart by whether path's folder exists.
FileError FileErrorFromCode(int code, const std::string& path);

// A regular file open for reading.
class InputFile {
  public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path, refusing at once anything but a regular file.
    FileError Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    // The size when it was opened.
    uint64_t Size() const;
    // Reads up to size bytes at offset into data; got is how many arrived
    // (fewer only at the end of the file). kAccess on a read error.
    FileError ReadAt(uint64_t offset, void* data, size_t size, size_t& got) const;

  private:
    friend class FileLock;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The small text files of the game are a few kilobytes.
constexpr size_t kSmallFileLimit = 256 * 1024;

// The whole of the regular file path, at most limit bytes; a larger one is
// kTooLarge, found without reading it.
FileError ReadSmallFile(const std::string& path, std::string& bytes,
                        size_t limit = kSmallFileLimit);

// What tells one version of a file from another: a replaced or rewritten
// file differs in at least one field.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanos = 0;
    bool operator==(const FileStamp&) const = default;
};
// False when path cannot be looked at (missing, say).
bool StampOf(const std::string& path, FileStamp& stamp);

// An exclusive advisory lock on an existing file, held while alive, so that
// two copies of the game that read, merge and rewrite it take turns. The
// lock follows the file that path names when it is taken: a copy that waited
// while another replaced the file locks the new one. Copies of the game also
// take turns on the file's folder, so that a file lock held for good by
// some other program (a stopped copy, a stranger) costs each save a few
// seconds of waiting and no score: the file is then read unlocked, as it is
// at that moment, and the game never hangs on it.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens path and locks it; file is then open on the version path names
    // now (locked, unless the lock could not be had in time). False (and
    // nothing held) when path cannot be opened.
    bool Take(const std::string& path, InputFile& file);
    void Release();

  private:
    InputFile* file_ = nullptr;
    int folder_ = -1;
};

class AtomicFile;

// From now on the files written lie where nothing outlives the run (a
// playback's own scratch folder, removed at its end): a replacement then
// skips its flushes to disk, which only keep it through a crash. The bytes
// and names are the same.
void SetScratchFiles(bool scratch);

// A replacement for a file being written: the name refers to the complete
// old contents until Commit, then to the complete new ones. The replacement
// keeps the old file's group and permissions (and owner where allowed); a
// link in place of the file is replaced, not written through.
class OutputFile {
  public:
    OutputFile();
    ~OutputFile();  // an uncommitted replacement is dropped
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FileError Open(const std::string& path);
    FileError Write(const void* data, size_t size);
    FileError Commit();
    void Abort();

  private:
    std::unique_ptr<AtomicFile> file_;
    std::string path_;
};
