// Safe replacement of a file: the old contents survive every failure, and no
// temporary file is left behind.
#include "machine/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Leaves behind what a writer killed half way leaves: its temporary file
// beside path, unlocked. A save (AtomicFile) and the first-run copy
// (CreateTemporaryBeside alone) are both cut short in a child that ends
// without cleaning up.
std::string KilledWriterLeftover(const std::string& path, bool saver) {
    const auto names = [&] {
        std::set<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(FolderOf(path)))
            all.insert(e.path().string());
        return all;
    };
    const std::set<std::string> before = names();
    const pid_t child = fork();
    if (child == 0) {
        AtomicFile file;
        std::string temp;
        if (saver) {
            if (file.Open(path))
                file.Write("half", 4);
        } else if (const int fd = CreateTemporaryBeside(path, temp); fd >= 0) {
            (void)!write(fd, "half", 4);
        }
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    for (const std::string& name : names()) {
        if (before.count(name) == 0)
            return name;
    }
    return "";
}

// A completed save sweeps the leftovers of killed writers, and nothing
// else: a player's own files beside the scores and the settings (whatever
// they look like), the files of other names, and the file of a writer still
// running (locked by it, wherever it runs, whatever its process id says) all
// stay.
TEST(AtomicFile, CommitRemovesOnlyDeadWritersTemporaries) {
    const char* const kOwnSuffixes[] = {
        ".old001",
        ".Backup",
        ".save01",
        ".2024v1",
        ".tmp.mine",
        ".Mine01",
        ".tmp.keep",
        ".backup",
        ".bak",
        ".orig",
        "~",
        ".1",
        ".tmp",
        ".tmp.1.0",
        ".Ab12Cd",
        ".tmp.k3j5",
        ".tmp.backup202401",
        ".plimbo-tmp-mine",
        ".plimbo-tmp-ABCDEFGHIJKL",
        ".plimbo-tmp-0123456789abc",
    };
    for (const char* base : {"scores.dat", "plimbo.ini", "settings.ini"}) {
        SCOPED_TRACE(base);
        ScratchDir dir;
        const std::string path = dir.Write(base, Bytes(10, 'x'));
        std::vector<std::string> kept;
        for (const char* suffix : kOwnSuffixes)
            kept.push_back(dir.Write(std::string(base) + suffix, Bytes(3)));
        kept.push_back(dir.Write("other.dat.plimbo-tmp-0123456789ab", Bytes(3)));
        const std::string killedSave = KilledWriterLeftover(path, true);
        const std::string killedCopy = KilledWriterLeftover(path, false);
        ASSERT_TRUE(std::filesystem::exists(killedSave)) << killedSave;
        ASSERT_TRUE(std::filesystem::exists(killedCopy)) << killedCopy;
        // The live writer: a child holding a writer's lock until told to stop.
        int ready[2];
        int done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string temp;
            const int fd = CreateTemporaryBeside(path, temp);
            (void)!write(ready[1], temp.c_str(), fd >= 0 ? temp.size() : 0);
            char c = 0;
            (void)!read(done[0], &c, 1);
            _exit(0);
        }
        char name[512] = {};
        ASSERT_GT(read(ready[0], name, sizeof name - 1), 0);
        const std::string alive = name;
        AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit());
        ASSERT_EQ(write(done[1], "x", 1), 1);
        waitpid(child, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            close(fd);
        EXPECT_FALSE(std::filesystem::exists(killedSave));
        EXPECT_FALSE(std::filesystem::exists(killedCopy));
        EXPECT_TRUE(std::filesystem::exists(alive));
        for (const std::string& own : kept)
            EXPECT_TRUE(std::filesystem::exists(own)) << own;
        EXPECT_EQ(ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));
    }
}

// The replacement keeps what the old file had: its group and permissions
// (a high-score file shared by a group stays writable for the group), and a
// link in its place is replaced rather than written through.
TEST(AtomicFile, ReplacementKeepsModeAndGroupAndReplacesLinks) {
    ScratchDir dir;
    const std::string path = dir.Write("scores.dat", Bytes(10, 'x'));
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    gid_t groups[64];
    const int count = getgroups(64, groups);
    const gid_t group = count > 0 ? groups[count - 1] : getgid();
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit());
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, group);

    const std::string target = dir.Write("elsewhere.dat", Bytes{'o', 'l', 'd'});
    const std::string link = dir.path() + "/snapshot.bmp";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    AtomicFile file;
    ASSERT_TRUE(file.Open(link));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFileBytes(link), (Bytes{'n', 'e', 'w'}));
}

// Names made in advance by someone else never stop a save: the temporary
// file's name cannot be guessed.
TEST(AtomicFile, PreparedNamesDoNotStopASave) {
    ScratchDir dir;
    const std::string path = dir.Write("scores.dat", Bytes(10, 'x'));
    for (int pid = 1; pid < 200; ++pid) {
        for (int serial = 0; serial < 3; ++serial)
            dir.Write("scores.dat.plimbo-tmp-" + std::to_string(pid) + "." + std::to_string(serial),
                      Bytes(1));
    }
    AtomicFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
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
