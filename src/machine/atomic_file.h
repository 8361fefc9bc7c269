// Replacing a file so that its name always refers to the old contents or the
// new ones, never to a mix or a short file: the new contents go to a
// temporary file in the same folder, which is flushed to disk and renamed
// over the old name only once it is complete.
#pragma once

#include <cstddef>
#include <string>

// The folder that holds path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

// Removes the leftovers of replacements of path that were cut short (a save
// killed half way): "<name>.tmp.*" and the first-run set-up's
// "<name>.XXXXXX" files beside it that no running writer holds locked. The
// lock, not a process id, tells a live writer: it holds in other PID
// namespaces and on other machines sharing the folder.
void RemoveDeadTemporaries(const std::string& path);

class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();  // an uncommitted file is removed

    // Creates the temporary file beside path, with the owner, group and
    // permissions of the file it replaces. False with errno set on failure.
    bool Open(const std::string& path);
    // Writes all of data (looping on short writes). False with errno set.
    bool Write(const void* data, size_t size);
    // Flushes, renames over path and flushes the folder. False with errno set;
    // the old file is then untouched and the temporary one removed.
    bool Commit();
    // Removes the temporary file; the old one stays.
    void Abort();

  private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
};
