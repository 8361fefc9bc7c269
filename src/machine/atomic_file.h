// Replacing a file so that its name always refers to the old contents or the
// new ones, never to a mix or a short file: the new contents go to a
// temporary file in the same folder, which is flushed to disk and renamed
// over the old name only once it is complete.
#pragma once

#include <cstddef>
#include <string>

// Writes all size bytes to the open descriptor fd, again after an
// interrupted or short write. False with errno set when the system refuses
// (ENOSPC for a write that takes nothing).
bool WriteAll(int fd, const void* data, size_t size);

// The folder that holds path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

// Creates a new temporary file beside path under a name nobody can guess
// ("<name>.plimbo-tmp-" and 12 random letters and digits), open for writing
// and locked for as long as it stays open. Returns its descriptor with temp
// set; -1 with errno set on failure.
int CreateTemporaryBeside(const std::string& path, std::string& temp);

// Removes the leftovers of writes beside path that were cut short (a save or
// a first-run copy killed half way): files of exactly the form
// CreateTemporaryBeside makes that no running writer holds locked. Every
// other name is somebody's own and stays. The lock, not a process id, tells
// a live writer: it holds in other PID namespaces and on other machines
// sharing the folder.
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
