// Faults of the machine while the game saves the scores, writes a snapshot or
// reads its artwork: a full disk, an I/O error, a file-size limit, a file or
// folder it may not write, a folder that vanishes. Each must end with its
// report and status through the orderly exit, and never cost the old scores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/rel_support.h"

namespace fs = std::filesystem;

namespace {

enum class Operation { kSaveScores, kSnapshot, kReadArtwork };

enum class Fault {
    kDiskFull,        // write fails with ENOSPC
    kWriteIoError,    // write fails with EIO
    kFlushIoError,    // fsync fails with EIO
    kReadIoError,     // reading the end-screen picture fails with EIO (from the Nth read on)
    kFileSizeLimit,   // ulimit -f 0, SIGXFSZ ignored: EFBIG
    kReadOnlyFile,    // the file exists and may not be written (or read)
    kReadOnlyFolder,  // its folder may not be written
    kFolderVanishes,  // its folder is removed while the game runs
    kKilledAtRename,  // the save is killed as it renames its file into place
};

struct FaultCase {
    const char* label;
    Operation operation;
    Fault fault;
    int status;           // -1: ended by SIGKILL
    const char* message;  // first line of the report
    int fromRead = 1;     // kReadIoError: the first read that fails
};

// Test lists show the case by its label, not as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.label;
}

const FaultCase kFaultCases[] = {
    {"ScoresDiskFull", Operation::kSaveScores, Fault::kDiskFull, 255, "Disk full"},
    {"ScoresWriteIoError", Operation::kSaveScores, Fault::kWriteIoError, 255,
     "Path/File access error"},
    {"ScoresFlushIoError", Operation::kSaveScores, Fault::kFlushIoError, 255,
     "Path/File access error"},
    {"ScoresFileSizeLimit", Operation::kSaveScores, Fault::kFileSizeLimit, 255, "Disk full"},
    {"ScoresReadOnlyFile", Operation::kSaveScores, Fault::kReadOnlyFile, 255,
     "Path/File access error"},
    {"ScoresReadOnlyFolder", Operation::kSaveScores, Fault::kReadOnlyFolder, 255,
     "Path/File access error"},
    {"ScoresDataFolderVanishes", Operation::kSaveScores, Fault::kFolderVanishes, 255,
     "Path not found"},
    {"ScoresKilledAtRename", Operation::kSaveScores, Fault::kKilledAtRename, -1, ""},
    {"SnapshotDiskFull", Operation::kSnapshot, Fault::kDiskFull, 255, "Disk full"},
    // A failing disk is not a full one: the same report as for the scores.
    {"SnapshotWriteIoError", Operation::kSnapshot, Fault::kWriteIoError, 255,
     "Path/File access error"},
    {"SnapshotFileSizeLimit", Operation::kSnapshot, Fault::kFileSizeLimit, 255, "Disk full"},
    {"SnapshotReadOnlyFile", Operation::kSnapshot, Fault::kReadOnlyFile, 255,
     "Path/File access error"},
    {"SnapshotReadOnlyFolder", Operation::kSnapshot, Fault::kReadOnlyFolder, 255,
     "Path/File access error"},
    {"ArtworkUnreadableFile", Operation::kReadArtwork, Fault::kReadOnlyFile, 255,
     "Path/File access error"},
    {"ArtworkReadOnlyFolder", Operation::kReadArtwork, Fault::kReadOnlyFolder, 0, ""},
    {"ArtworkGraphicsFolderVanishes", Operation::kReadArtwork, Fault::kFolderVanishes, 255,
     "Path not found"},
};

// One Screen on the floor level: the goal after about 3 s, the picture, the
// bonus panel, then the table (the stored scores are too high to enter) is
// shown and saved; then back to the menu and out.
const std::string kToTheSave =
    "wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 4000\ntap Space\nwait 5000\n"
    "tap Space\nwait 300\ntap Space\nwait 200\ntap Esc\nwait 200\ntap Esc\nwait 200\n";
// A snapshot half a second into play, then Esc.
const std::string kSnapshot =
    "wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 500\ntap Enter\nwait 300\n"
    "tap Esc\nwait 200\ntap Esc\nwait 200\ntap Esc\nwait 200\n";

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// The floor game where any user can run it: the build folder may be closed to
// others (a clone under /root), so the program is copied to a folder of its
// own that everyone may read. Made once, removed at the end.
const std::string& PublicFloorGame() {
    static const struct Copy {
        fs::path dir;
        std::string program;
        Copy() {
            std::string pattern = (fs::temp_directory_path() / "plimbo-public-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            dir = pattern;
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
            program = (dir / "floor_game").string();
            fs::copy_file(PLIMBO_FLOOR_GAME, program);
            fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        }
        ~Copy() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } copy;
    return copy.program;
}

std::string HighTable() {
    std::vector<std::pair<std::string, int32_t>> entries;
    for (int k = 0; k < 20; ++k)
        entries.push_back({"Top", 900000 - k});
    return rel::ScoresText(entries);
}

bool HaveTool(const std::string& name) {
    return rel::Run({"sh", "-c", "command -v " + name}, ".").status == 0;
}

// Strace that fails one kind of call, for the whole process tree.
std::vector<std::string> Inject(const std::string& call, const std::string& how,
                                const std::string& path = "") {
    std::vector<std::string> prefix = {"strace", "-f", "-qq", "-o", "/dev/null"};
    if (!path.empty()) {
        prefix.push_back("-P");
        prefix.push_back(path);
    }
    prefix.push_back("-e");
    prefix.push_back("trace=" + call);
    prefix.push_back("-e");
    prefix.push_back("inject=" + call + ":" + how);
    return prefix;
}

// Which write of the whole run is the first one into the file the operation
// writes (its temporary file), found by a run under strace that only watches:
// the sanitizers make writes of their own at start-up, so the number is not
// simply 1.
int FirstWriteInto(const std::vector<std::string>& game, const fs::path& dir,
                   const std::string& file) {
    std::vector<std::string> command = {
        "strace", "-f", "-qq", "-y", "-e", "trace=write", "-o", (dir / ".writes.txt").string()};
    command.insert(command.end(), game.begin(), game.end());
    rel::Run(command, dir, 60, {"ASAN_OPTIONS=detect_leaks=0"});
    const std::string trace = rel::ReadBytes(dir / ".writes.txt");
    fs::remove(dir / ".writes.txt");
    int count = 0;
    size_t at = 0;
    while ((at = trace.find("write(", at)) != std::string::npos) {
        ++count;
        const size_t end = trace.find('\n', at);
        if (trace.substr(at, end - at).find("/" + file + ".plimbo-tmp-") != std::string::npos)
            return count;
        at = end;
    }
    return 0;
}

// The name a file of the game goes by in the case's operation.
std::string FileOf(Operation operation) {
    switch (operation) {
        case Operation::kSaveScores:
            return "data/scores.dat";
        case Operation::kSnapshot:
            return "snapshot.bmp";
        case Operation::kReadArtwork:
            return "graphics/lcomp.bmp";
    }
    return "";
}

// The floor-level game on the script, headless.
std::vector<std::string> Game() {
    std::vector<std::string> command = rel::GameCommand("script.txt");
    command[0] = PLIMBO_FLOOR_GAME;
    return command;
}

class MachineFault : public testing::TestWithParam<FaultCase> {};

TEST_P(MachineFault, EndsWithItsReportAndKeepsTheScores) {
    const FaultCase& c = GetParam();
    if (!HaveTool("strace"))
        GTEST_SKIP() << "strace is not installed";

    rel::GameCopy copy;
    const std::string scores = HighTable();
    rel::WriteBytes(copy / "data/scores.dat", scores);
    rel::WriteBytes(copy / "script.txt",
                    c.operation == Operation::kSnapshot ? kSnapshot : kToTheSave);

    std::vector<std::string> prefix;
    std::vector<std::string> options;
    bool asOther = false;
    // The leak checker stops the world with ptrace, which a traced program
    // cannot; leaks are the soak's business.
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    const fs::path file = copy / FileOf(c.operation);
    const fs::path folder = file.parent_path();
    bool vanish = false;
    switch (c.fault) {
        case Fault::kDiskFull:
        case Fault::kWriteIoError: {
            const int first = FirstWriteInto(Game(), copy.Path(), FileOf(c.operation));
            ASSERT_GT(first, 0) << "the run never writes " << FileOf(c.operation);
            rel::WriteBytes(copy / "data/scores.dat", scores);
            fs::remove(copy / "snapshot.bmp");
            const std::string error = c.fault == Fault::kDiskFull ? "ENOSPC" : "EIO";
            prefix = Inject("write", "error=" + error + ":when=" + std::to_string(first));
            break;
        }
        case Fault::kFlushIoError:
            prefix = Inject("fsync", "error=EIO:when=1");
            break;
        case Fault::kReadIoError:
            prefix = Inject("pread64", "error=EIO:when=" + std::to_string(c.fromRead) + "+",
                            "./" + FileOf(c.operation));
            break;
        case Fault::kKilledAtRename:
            prefix = Inject("rename", "signal=KILL");
            break;
        case Fault::kFileSizeLimit:
            prefix = {"bash", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "limit"};
            break;
        case Fault::kReadOnlyFile:
        case Fault::kReadOnlyFolder: {
            // Root writes whatever the permission bits say.
            if (geteuid() == 0) {
                if (!HaveTool("setpriv"))
                    GTEST_SKIP() << "setpriv is not installed";
                prefix = kAsNobody;
                asOther = true;
                const rel::RunResult probe =
                    rel::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test",
                              "-x", PublicFloorGame()},
                             copy.Path());
                if (probe.status != 0)
                    GTEST_SKIP() << "the unprivileged user cannot run the game from here";
            }
            for (const auto& entry : fs::recursive_directory_iterator(copy.Path())) {
                fs::permissions(entry.path(),
                                entry.is_directory()
                                    ? fs::perms::all
                                    : fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read | fs::perms::others_write);
            }
            if (c.fault == Fault::kReadOnlyFile) {
                if (!fs::exists(file))
                    rel::WriteBytes(file, "an older snapshot");
                // A picture that may not be read; a file that may not be written.
                fs::permissions(file, c.operation == Operation::kReadArtwork
                                          ? fs::perms::none
                                          : fs::perms::owner_read | fs::perms::group_read |
                                                fs::perms::others_read);
            } else {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
            }
            break;
        }
        case Fault::kFolderVanishes:
            options.push_back("--realtime");
            vanish = true;
            break;
    }

    std::vector<std::string> command = prefix;
    std::vector<std::string> game = Game();
    if (asOther)
        game[0] = PublicFloorGame();
    for (const std::string& word : game)
        command.push_back(word);
    for (const std::string& word : options)
        command.push_back(word);

    rel::RunResult run;
    if (vanish) {
        // Well into play, before the goal (about 3.2 s) and long before the save.
        std::thread remover([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1800));
            const fs::path moved = copy / "moved-away";
            fs::rename(folder, moved);
        });
        run = rel::Run(command, copy.Path(), 60, env);
        remover.join();
        if (c.operation == Operation::kSaveScores)
            fs::rename(copy / "moved-away", folder);
    } else {
        run = rel::Run(command, copy.Path(), 60, env);
    }

    EXPECT_FALSE(run.timedOut);
    if (c.status < 0) {
        EXPECT_EQ(run.signal, SIGKILL) << run.errors;
    } else {
        EXPECT_EQ(run.signal, 0) << run.errors;
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.Message(), c.message) << run.errors;
    }
    // The old scores, whole; a failed save removes its temporary file.
    EXPECT_EQ(rel::ReadBytes(copy / "data/scores.dat"), scores);
    if (c.fault != Fault::kKilledAtRename) {
        for (const auto& entry : fs::directory_iterator(copy / "data"))
            EXPECT_EQ(entry.path().filename().string().find(".plimbo-tmp-"), std::string::npos)
                << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MachineFault, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An I/O error while a picture is read is a file error like any other, not
// the end of the file: neither "Unknown type." for a failed header read nor
// black rows for failed row reads.
const FaultCase kReadErrorCases[] = {
    {"HeaderRead", Operation::kReadArtwork, Fault::kReadIoError, 255, "Path/File access error", 1},
    {"RowReads", Operation::kReadArtwork, Fault::kReadIoError, 255, "Path/File access error", 2},
};
INSTANTIATE_TEST_SUITE_P(ArtworkReadError, MachineFault, testing::ValuesIn(kReadErrorCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A high-score file shared by a group: a setgid folder of the group, the
// file writable by the group. A save by one player must leave it writable
// for the next one, or every other player's next score is lost.
TEST(SharedFolder, ASaveByOnePlayerLeavesTheFileToTheOthers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is not installed";
    rel::GameCopy copy;
    const std::string scores = HighTable();
    const gid_t group = 100;
    rel::WriteBytes(copy / "data/scores.dat", scores);
    rel::WriteBytes(copy / "script.txt", kToTheSave);
    ASSERT_EQ(chown((copy / "data").c_str(), 0, group), 0);
    ASSERT_EQ(chmod((copy / "data").c_str(), 02775), 0);
    ASSERT_EQ(chown((copy / "data/scores.dat").c_str(), 65534, group), 0);
    ASSERT_EQ(chmod((copy / "data/scores.dat").c_str(), 0664), 0);
    std::vector<std::string> game = Game();
    game[0] = PublicFloorGame();
    // Another player of the group saves, then the file's owner does.
    for (const char* uid : {"--reuid=65533", "--reuid=65534"}) {
        std::vector<std::string> command = {"setpriv", uid, "--regid=100", "--clear-groups"};
        command.insert(command.end(), game.begin(), game.end());
        const rel::RunResult run =
            rel::Run(command, copy.Path(), 60, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(run.status, 0) << uid << ": " << run.errors;
        struct stat st {};
        ASSERT_EQ(stat((copy / "data/scores.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u) << uid;
        EXPECT_EQ(st.st_gid, group) << uid;
    }
    EXPECT_EQ(rel::ReadBytes(copy / "data/scores.dat"), scores);
}

// A save running in another PID namespace (a container, a sandbox) has a
// temporary file whose process id means nothing here. The sweep of
// leftovers must leave it alone while that save is alive: here a process
// inside "unshare --pid" holds it as a live save does.
TEST(LiveSaveElsewhere, ItsTemporaryFileSurvivesAnotherSave) {
    if (geteuid() != 0)
        GTEST_SKIP() << "unshare --pid needs root";
    if (!HaveTool("unshare") || !HaveTool("flock"))
        GTEST_SKIP() << "unshare or flock is not installed";
    // A container may forbid new namespaces even to root.
    if (rel::Run({"unshare", "--pid", "--fork", "true"}, ".").status != 0)
        GTEST_SKIP() << "this machine allows no new PID namespace";
    rel::GameCopy copy;
    rel::WriteBytes(copy / "data/scores.dat", HighTable());
    rel::WriteBytes(copy / "script.txt", kToTheSave);
    // Inside the namespace the holder's process id is small and its own;
    // the file is named after it, in the form of the game's temporaries.
    const std::string holder =
        "for i in $(seq 40); do /bin/true; done; "
        "exec sh -c 'f=data/scores.dat.plimbo-tmp-$(printf %012d $$); exec flock \"$f\" sh -c "
        "\"echo \\\"$f\\\"; "
        "exec cat\"'";
    int toHolder[2];
    int fromHolder[2];
    ASSERT_EQ(pipe(toHolder), 0);
    ASSERT_EQ(pipe(fromHolder), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(copy.Path().c_str()) != 0)
            _exit(126);
        dup2(toHolder[0], 0);
        dup2(fromHolder[1], 1);
        for (int fd : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]})
            close(fd);
        execlp("unshare", "unshare", "--pid", "--fork", "sh", "-c", holder.c_str(), nullptr);
        _exit(127);
    }
    close(toHolder[0]);
    close(fromHolder[1]);
    // The holder says the file's name once it holds the lock.
    std::string name;
    char c = 0;
    while (read(fromHolder[0], &c, 1) == 1 && c != '\n')
        name += c;
    ASSERT_EQ(name.rfind("data/scores.dat.plimbo-tmp-", 0), 0u) << name;

    const rel::RunResult run = rel::Run(Game(), copy.Path(), 60);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::exists(copy / name)) << name << " was taken from a live save";

    close(toHolder[1]);  // the holder ends
    close(fromHolder[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Once it is gone, the next save sweeps the file away.
    const rel::RunResult again = rel::Run(Game(), copy.Path(), 60);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_FALSE(fs::exists(copy / name)) << name;
}

}  // namespace
