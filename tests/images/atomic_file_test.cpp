// Safe replacement of a file: the old contents survive every failure, and no
// temporary file is left behind.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/images/image_test_util.h"

namespace {

size_t FilesIn(const std::string& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                             std::filesystem::directory_iterator()));
}

TEST(AtomicFile, CommitReplacesAndCreates) {
    ScratchDir dir;
    const std::string path = dir.Write("scores.dat", Bytes(5000, 'x'));
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_EQ(ReadFileBytes(path).size(), 5000u);  // untouched until the commit
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));
    AtomicFile fresh;
    const std::string other = dir.path() + "/fresh.dat";
    ASSERT_TRUE(fresh.Open(other));
    ASSERT_TRUE(fresh.Write("", 0));
    ASSERT_TRUE(fresh.Commit());
    struct stat st {};
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as a plain create would make it
    EXPECT_EQ(FilesIn(dir.path()), 2u);
}

// A save killed half way leaves its temporary file; the next good save
// removes it, but never one of a process that is still running.
TEST(AtomicFile, CommitRemovesTemporariesOfDeadProcesses) {
    ScratchDir dir;
    const std::string path = dir.Write("scores.dat", Bytes(10, 'x'));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);  // its pid is now free
    const std::string dead = dir.Write("scores.dat.tmp." + std::to_string(child) + ".0", Bytes(3));
    const std::string alive =
        dir.Write("scores.dat.tmp." + std::to_string(getppid()) + ".0", Bytes(3));
    const std::string other = dir.Write("other.dat.tmp." + std::to_string(child) + ".0", Bytes(3));
    AtomicFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(alive));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));
}

TEST(AtomicFile, AbortAndDestructorKeepTheOldFile) {
    ScratchDir dir;
    const std::string path = dir.Write("a.dat", Bytes{'o', 'l', 'd'});
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("new contents", 12));
        file.Abort();
        EXPECT_FALSE(file.Commit());
    }
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("new contents", 12));
    }  // never committed
    EXPECT_EQ(ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(AtomicFile, FailuresSetErrnoAndLeaveNothing) {
    ScratchDir dir;
    AtomicFile file;
    errno = 0;
    EXPECT_FALSE(file.Open(dir.path() + "/no/such/folder.dat"));
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::create_directory(dir.path() + "/sub");
    EXPECT_FALSE(file.Open(dir.path() + "/sub"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(errno, EBADF);

    // A short write at the file size limit, then EFBIG: the loop reports it.
    const std::string path = dir.Write("big.dat", Bytes{'o', 'l', 'd'});
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small{1000, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    ASSERT_TRUE(file.Open(path));
    const Bytes data(4000, 'n');
    const bool wrote = file.Write(data.data(), data.size());
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, EFBIG);
    file.Abort();
    EXPECT_EQ(ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir.path()), 2u);  // big.dat and sub
}

}  // namespace
