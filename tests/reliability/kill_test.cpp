// Crash safety of the scores file: a program saving it over and over is
// killed at random moments, and after every kill the file must read back as
// one whole table or the other, never a mix or a short file. The temporary
// files the kills leave behind must not get in the way of later saves or of
// the game's start-up.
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

#include "game/scores.h"
#include "tests/reliability/rel_support.h"
#include "tests/reliability/saver_tables.h"

namespace fs = std::filesystem;

namespace {

std::string TableText(int which) {
    scoreTables = SaverTable(which);
    return FormatHighScores();
}

int KillCount() {
    const char* kills = std::getenv("PLIMBO_KILLS");
    return kills != nullptr ? std::atoi(kills) : 200;
}

pid_t StartSaver(const fs::path& dir) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(PLIMBO_SAVER, PLIMBO_SAVER, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int StaleFiles(const fs::path& data) {
    int stale = 0;
    for (const auto& entry : fs::directory_iterator(data))
        stale +=
            entry.path().filename() != "scores.dat" && entry.path().filename() != "settings.ini"
                ? 1
                : 0;
    return stale;
}

TEST(ScoresCrashSafety, EveryKillLeavesOneWholeTable) {
    const std::string oldText = TableText(0);
    const std::string newText = TableText(1);
    ASSERT_EQ(oldText.size(), newText.size());  // a short file cannot pass for either

    rel::GameCopy copy;
    rel::WriteBytes(copy / "data/scores.dat", oldText);
    std::mt19937 random(20261220);
    // Up to 50 ms: some kills land before the first save, most during the
    // saves (a slow sanitizer start-up included).
    std::uniform_int_distribution<int> delayMicros(0, 50000);

    const int kills = KillCount();
    int oldSeen = 0;
    int newSeen = 0;
    for (int i = 0; i < kills; ++i) {
        const pid_t saver = StartSaver(copy.Path());
        ASSERT_GT(saver, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        kill(saver, SIGKILL);
        int status = 0;
        waitpid(saver, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;

        const std::string now = rel::ReadBytes(copy / "data/scores.dat");
        if (now == oldText) {
            ++oldSeen;
        } else if (now == newText) {
            ++newSeen;
        } else {
            FAIL() << "after kill " << i + 1 << " the file holds " << now.size()
                   << " bytes that are neither table";
        }
    }
    // Both tables must have been seen, or the kills never hit a save at all.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    const int stale = StaleFiles(copy / "data");
    std::printf("kills %d: old table %d, new table %d, stale temporary files %d\n", kills, oldSeen,
                newSeen, stale);

    // What the kills left behind does no harm: a save still completes ...
    const rel::RunResult once = rel::Run({PLIMBO_SAVER, "once"}, copy.Path());
    EXPECT_EQ(once.status, 0) << once.errors;
    EXPECT_EQ(rel::ReadBytes(copy / "data/scores.dat"), newText);
    // ... and the game starts up on the folder and reads the new table.
    rel::WriteBytes(copy / "script.txt", "wait 300\n");
    const rel::RunResult game = rel::Run(rel::GameCommand("script.txt"), copy.Path());
    EXPECT_EQ(game.status, 0) << game.errors;
    const fs::path old = fs::current_path();
    fs::current_path(copy.Path());
    LoadHighScores();
    fs::current_path(old);
    EXPECT_EQ(FormatHighScores(), newText);
}

}  // namespace
