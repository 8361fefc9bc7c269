// Kept recordings and kills: a session that keeps its games is killed at
// random moments, again and again in one game folder, and every kept file
// must read whole; a game that entered a table is never lost with its
// session's file (it is kept, or its session's file stays as the copy,
// under a name of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "port/record/record_format.h"
#include "tests/support/game_copy.h"

namespace fs = std::filesystem;
using test_support::GameCopy;
using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

// One Screen on the floor level to the goal, a name in the table, then
// quit; each session a moment longer on the title menu, so that no two
// make the same bytes (one the same as a kept file would be that file).
std::string Game(int session) {
    return "wait " + std::to_string(100 + session) +
           "\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 5000\ntap Space\nwait 4000\n"
           "tap Space\nwait 300\ntype Al\ntap Enter\nwait 300\ntap Space\nwait 300\ntap Esc\n"
           "wait 300\ntap Esc\nwait 300\n";
}

std::string LowScores() {
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "Low     \r\n 1 \r\n";
    return text;
}

int KillCount() {
    const char* kills = std::getenv("PLIMBO_KILLS");
    return kills != nullptr ? std::atoi(kills) : 100;
}

pid_t StartGame(const GameCopy& folder) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.Path().c_str()) != 0)
            _exit(126);
        setenv("PLIMBO_TEST_LEVEL", "floor", 1);
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(PLIMBO_TEST_LEVEL_BINARY, PLIMBO_TEST_LEVEL_BINARY, "--headless", "--seed", "3",
              "--script", "script.txt", "--config", "settings.ini", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int Finish(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(KeptRecordings, KillsNeverLeaveABrokenKeptFileNorLoseAGame) {
    GameCopy folder;
    WriteBytes(folder / "script.txt", Game(0));
    WriteBytes(folder / "settings.ini", "[game]\nkeep_replays = yes\n");
    fs::create_directories(folder / "tmp");

    // How long a whole session takes here: the kills land anywhere in it.
    WriteBytes(folder / "data/scores.dat", LowScores());
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(Finish(StartGame(folder)), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - begun);
    fs::remove_all(folder / "replays");

    std::mt19937 random(20270101);
    std::uniform_int_distribution<int64_t> moment(0, whole.count() * 11 / 10);
    int entered = 0;  // sessions whose game took its place in the table
    int killed = 0;
    for (int k = 0; k < KillCount(); ++k) {
        WriteBytes(folder / "data/scores.dat", LowScores());
        WriteBytes(folder / "script.txt", Game(k));
        const pid_t child = StartGame(folder);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        const int status = Finish(child);
        killed += WIFSIGNALED(status) ? 1 : 0;
        entered += ReadBytes(folder / "data/scores.dat").find("Al") != std::string::npos ? 1 : 0;
    }
    // One more session sweeps what the last kill left.
    WriteBytes(folder / "script.txt", "wait 100\ntap Esc\nwait 100\n");
    WriteBytes(folder / "data/scores.dat", LowScores());
    ASSERT_EQ(Finish(StartGame(folder)), 0);

    int kept = 0;
    int interrupted = 0;
    int broken = 0;
    int left = 0;  // anything else: temporaries nobody finished
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "replays", ec)) {
        const std::string name = e.path().filename().string();
        Recording r;
        const RecordRead read = ReadRecording(ReadBytes(e.path()), r);
        if (name.rfind("one-screen-765-", 0) == 0) {
            ++kept;
            const bool whole = read == RecordRead::Ok && r.digest && r.digest->state.score == 765;
            broken += whole ? 0 : 1;
            EXPECT_TRUE(whole) << name << ": " << r.damage;
        } else if (name.rfind("interrupted-", 0) == 0) {
            ++interrupted;
            EXPECT_NE(read, RecordRead::Refused) << name << ": " << r.damage;
        } else {
            ++left;
            ADD_FAILURE() << "left in replays/: " << name;
        }
    }
    std::printf(
        "%d kills (%d before the end), %d games entered a table: %d kept whole, %d kept "
        "as interrupted sessions, %d broken, %d left over\n",
        KillCount(), killed, entered, kept, interrupted, broken, left);
    EXPECT_EQ(broken, 0);
    // A game in the table is kept whole or, cut while it was being kept,
    // its session's own file is; a kept file is only of a game in the table.
    EXPECT_GE(kept + interrupted, entered);
    EXPECT_LE(kept, entered);
}

}  // namespace
