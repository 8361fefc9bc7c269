#include "game/scores.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/files/temp_folder.h"

using namespace std::string_literals;

namespace {

std::string Name(const ScoreEntry& entry) {
    return {entry.name.begin(), entry.name.end()};
}

void SetTable(int16_t mode, const std::vector<int32_t>& scores) {
    for (size_t k = 0; k < 10; ++k) {
        auto& entry = scoreTables[mode - 1][k];
        entry.name.fill(' ');
        entry.name[0] = static_cast<char>('A' + k);
        entry.score = scores[k];
    }
}

// A file as the game writes it: 18 bytes for Ace with 1500, blank padding,
// sign position, one trailing blank.
std::string WrittenFile() {
    std::string file =
        "Ace     \r\n 1500 \r\n"
        "Computer\r\n 0 \r\n"
        "Bo      \r\n-20 \r\n";
    for (int k = 3; k < 10; ++k)
        file += "        \r\n-2147483648 \r\n";
    file += "Zed     \r\n 2147483647 \r\n";
    for (int k = 1; k < 10; ++k)
        file += "        \r\n 0 \r\n";
    return file;
}

TEST(HighScoreFile, ReadsAndWritesTheSameBytes) {
    TempFolder folder;
    const std::string file = WrittenFile();
    folder.Write("data/scores.dat", file);
    LoadHighScores();
    EXPECT_EQ(Name(scoreTables[0][0]), "Ace     ");
    EXPECT_EQ(scoreTables[0][0].score, 1500);
    EXPECT_EQ(scoreTables[0][2].score, -20);
    EXPECT_EQ(scoreTables[0][9].score, INT32_MIN);
    EXPECT_EQ(Name(scoreTables[1][0]), "Zed     ");
    EXPECT_EQ(scoreTables[1][0].score, INT32_MAX);

    folder.Write("data/scores.dat", "stale");
    SaveHighScores();
    EXPECT_EQ(folder.Read("data/scores.dat"), file);
    EXPECT_EQ(file.substr(0, 18), "Ace     \r\n 1500 \r\n");
}

// Names the reader accepts but that cannot be written back bare: each comes
// back through save and load as it was read, or with the one character the
// format cannot carry (a quote inside a quoted name) as a blank, and the
// entries after it stay where they were.
TEST(HighScoreFile, EveryNameReadComesBackFromItsSave) {
    struct Case {
        const char* item;  // as it stands in the file
        const char* back;  // the name after save and load
    };
    const Case cases[] = {
        {"\"Smith, J\"", "Smith, J"},  // a comma inside
        {"\"A\r\nB\"", "A\r\nB    "},  // a line end inside
        {"\"  Lead\"", "  Lead  "},    // blanks in front
        {"\"\tTab\"", "\tTab    "},    // a tab in front
        {"\"x\nyz\"", "x\nyz    "},    // a lone LF
        {"Say\"hi\"", "Say\"hi\" "},   // quotes after the start stay bare
        {"\"Q,\"\"", "Q,      "},      // the closing quote ends it: "Q," then a stray quote
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string file = WrittenFile();
        file.replace(0, 8, c.item);
        folder.Write("data/scores.dat", file);
        LoadHighScores();
        const auto read = scoreTables;
        SaveHighScores();
        LoadHighScores();
        EXPECT_EQ(Name(scoreTables[0][0]), c.back) << c.item;
        EXPECT_EQ(Name(scoreTables[0][0]), Name(read[0][0])) << c.item;
        for (size_t t = 0; t < 2; ++t) {
            for (size_t k = 0; k < 10; ++k) {
                EXPECT_EQ(scoreTables[t][k].score, read[t][k].score) << c.item;
                if (t + k > 0) {
                    EXPECT_EQ(Name(scoreTables[t][k]), Name(read[t][k])) << c.item;
                }
            }
        }
    }
    // A name that needs quotes and holds a quote: the quote becomes a blank.
    TempFolder folder;
    folder.Write("data/scores.dat", WrittenFile());
    LoadHighScores();
    scoreTables[0][0].name = {'"', 'a', ',', 'b', '"', ' ', ' ', ' '};
    SaveHighScores();
    LoadHighScores();
    EXPECT_EQ(Name(scoreTables[0][0]), " a,b    ");
    EXPECT_EQ(Name(scoreTables[0][1]), "Computer");
}

// Another copy of the game, with the tables this one holds, saves a score
// and ends.
bool SavedByAnotherCopy(int16_t mode, const char* name, int32_t score) {
    const pid_t other = fork();
    if (other == 0) {
        StoreHighScore(mode, name, score);
        _exit(0);
    }
    int status = 0;
    return other > 0 && waitpid(other, &status, 0) == other && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Two copies of the game in one folder, each with the table it read at its
// start, each saving a new score: the file ends with both.
TEST(HighScoreFile, TwoCopiesSavingKeepBothScores) {
    TempFolder folder;
    folder.Write("data/scores.dat", WrittenFile());
    LoadHighScores();  // both copies start from this table
    ASSERT_TRUE(SavedByAnotherCopy(1, "Other", 900));
    StoreHighScore(1, "Mine", 1000);  // still holding the table without "Other"
    LoadHighScores();
    EXPECT_EQ(Name(scoreTables[0][0]), "Ace     ");
    EXPECT_EQ(Name(scoreTables[0][1]), "Mine    ");
    EXPECT_EQ(Name(scoreTables[0][2]), "Other   ");
    EXPECT_EQ(scoreTables[0][2].score, 900);
    EXPECT_EQ(Name(scoreTables[0][3]), "Computer");
}

// Another program holds the file's lock and never lets go while this copy
// saves: the save waits a little, then reads the file as it is now, so the
// score another copy saved since this one started is kept.
TEST(HighScoreFile, ALockHeldForGoodCostsNoScore) {
    TempFolder folder;
    folder.Write("data/scores.dat", WrittenFile());
    LoadHighScores();  // this copy starts from this table
    ASSERT_TRUE(SavedByAnotherCopy(1, "Other", 900));
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open("data/scores.dat", O_RDONLY);
        const char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        char end = 0;
        (void)!read(done[0], &end, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    StoreHighScore(1, "Mine", 1000);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    LoadHighScores();
    EXPECT_EQ(Name(scoreTables[0][1]), "Mine    ");
    EXPECT_EQ(Name(scoreTables[0][2]), "Other   ");
}

// The same at the same moment, many times: the lock makes them take turns,
// so no round loses a score.
TEST(HighScoreFile, CopiesSavingAtOnceTakeTurns) {
    TempFolder folder;
    for (int round = 0; round < 20; ++round) {
        folder.Write("data/scores.dat", WrittenFile());
        LoadHighScores();
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> copies;
        for (int n = 0; n < 4; ++n) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(go[1]);
                char c = 0;
                (void)!read(go[0], &c, 1);  // all start together when the pipe closes
                StoreHighScore(2, "Copy" + std::to_string(n), 100 + n);
                _exit(0);
            }
            copies.push_back(child);
        }
        close(go[0]);
        close(go[1]);
        for (pid_t child : copies) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        LoadHighScores();
        // Below the 2147483647 at place 1, highest first.
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(Name(scoreTables[1][4 - n]), "Copy" + std::to_string(n) + "   ")
                << "round " << round;
        }
        EXPECT_EQ(Name(scoreTables[1][5]), "        ") << "round " << round;
    }
}

TEST(HighScoreFile, ReadsHandEditedItems) {
    TempFolder folder;
    std::string file =
        "\"Smith, J\",&H10\r\n"  // quoted name with a comma, hex
        "Ace\r\n1.5E3\r\n"       // no padding, exponent
        "  Zed  ,abc\r\n"        // comma separated, letters as score
        "VeryLongName\r\n 2.5 \r\n"
        "A\0b\r\n-20\r\n"s  // NUL bytes are dropped
        "\r\n 3.5\r\n";     // empty name
    for (int k = 6; k < 19; ++k)
        file += "x\r\n1\r\n";
    file +=
        "Last\r\n 7 \r\n\x1a"
        "trailing junk";
    folder.Write("data/scores.dat", file);
    LoadHighScores();
    const auto& c = scoreTables[0];
    EXPECT_EQ(Name(c[0]), "Smith, J");
    EXPECT_EQ(c[0].score, 16);
    EXPECT_EQ(Name(c[1]), "Ace     ");
    EXPECT_EQ(c[1].score, 1500);
    EXPECT_EQ(Name(c[2]), "Zed     ");
    EXPECT_EQ(c[2].score, 0);
    EXPECT_EQ(Name(c[3]), "VeryLong");
    EXPECT_EQ(c[3].score, 2);
    EXPECT_EQ(Name(c[4]), "Ab      ");
    EXPECT_EQ(c[4].score, -20);
    EXPECT_EQ(Name(c[5]), "        ");
    EXPECT_EQ(c[5].score, 4);
    EXPECT_EQ(Name(scoreTables[1][9]), "Last    ");
    EXPECT_EQ(scoreTables[1][9].score, 7);
}

TEST(HighScoreFileDeathTest, BadFilesAreFatal) {
    TempFolder folder;
    EXPECT_EXIT(LoadHighScores(), testing::ExitedWithCode(255), "^File not found\n");

    std::string file = WrittenFile();
    folder.Write("data/scores.dat", file.substr(0, file.size() - 16));  // 39 items
    EXPECT_EXIT(LoadHighScores(), testing::ExitedWithCode(255), "^Input past end of file\n");

    file.replace(file.find("1500"), 4, "9E20");
    folder.Write("data/scores.dat", file);
    EXPECT_EXIT(LoadHighScores(), testing::ExitedWithCode(255), "^Overflow\n");

    std::filesystem::remove_all("data");
    EXPECT_EXIT(LoadHighScores(), testing::ExitedWithCode(255), "^Path not found\n");
    EXPECT_EXIT(SaveHighScores(), testing::ExitedWithCode(255), "^Path not found\n");
}

void SaveWithFileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveHighScores();
}

// A write that fails half way (the file-size limit stands in for a full
// disk) must leave the old file as it was and no temporary file behind.
TEST(HighScoreFileDeathTest, FailedSaveKeepsTheOldFile) {
    TempFolder folder;
    const std::string old = WrittenFile();
    folder.Write("data/scores.dat", old);
    LoadHighScores();
    scoreTables[0][0].score = 999999;
    EXPECT_EXIT(SaveWithFileSizeLimit(100), testing::ExitedWithCode(255), "^Disk full\n");
    EXPECT_EQ(folder.Read("data/scores.dat"), old);
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator("data")) {
        left.push_back(item.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"scores.dat"});
}

void SaveAsOtherUser() {
    // Root may write anything; the user nobody may not write the file.
    if (geteuid() == 0 && setgid(65534) != 0)
        std::abort();
    if (geteuid() == 0 && setuid(65534) != 0)
        std::abort();
    SaveHighScores();
}

TEST(HighScoreFileDeathTest, WriteProtectedFileIsKept) {
    TempFolder folder;
    const std::string old = WrittenFile();
    folder.Write("data/scores.dat", old);
    std::filesystem::permissions(".", std::filesystem::perms(0755));
    std::filesystem::permissions("data", std::filesystem::perms(0777));
    std::filesystem::permissions("data/scores.dat", std::filesystem::perms(0444));
    LoadHighScores();
    scoreTables[0][0].score = 999999;
    EXPECT_EXIT(SaveAsOtherUser(), testing::ExitedWithCode(255), "^Path/File access error\n");
    EXPECT_EQ(folder.Read("data/scores.dat"), old);
}

TEST(HighScorePlace, FirstStrictlyLowerScore) {
    SetTable(1, {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100});
    SetTable(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        int16_t mode;
        int32_t score;
        int16_t place;
    };
    const Case cases[] = {
        {1, 800, 4}, {1, 801, 3}, {1, 2000, 1}, {1, 100, 0}, {1, 101, 10},
        {1, -50, 0}, {2, 1, 1},   {2, 0, 0},    {2, -1, 0},  {3, 5000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HighScorePlace(c.mode, c.score), c.place) << c.mode << " " << c.score;
    }
}

TEST(InsertHighScore, MovesTheLowerPlacesDown) {
    SetTable(1, {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100});
    InsertHighScore(1, 4, "Ace", 800);
    const auto& t = scoreTables[0];
    EXPECT_EQ(Name(t[3]), "Ace     ");
    EXPECT_EQ(t[3].score, 800);
    EXPECT_EQ(Name(t[2]), "C       ");  // the stored equal score stays above
    for (int k = 4; k < 10; ++k) {
        EXPECT_EQ(t[k].name[0], 'A' + k - 1) << k;  // old places 4..9 now 5..10
        EXPECT_EQ(t[k].score, 1000 - 100 * (k - 1)) << k;
    }

    InsertHighScore(1, 1, "", 5000);
    EXPECT_EQ(Name(t[0]), "        ");
    EXPECT_EQ(t[1].score, 1000);

    InsertHighScore(1, 10, "Computers", 1);
    EXPECT_EQ(Name(t[9]), "Computer");
    EXPECT_EQ(t[8].score, 400);
}

TEST(ApplyNameKey, CapitalisesAndLimitsTheName) {
    struct Case {
        std::vector<std::string> typed;
        const char* name;
    };
    const Case cases[] = {
        {{"a", "C", "E"}, "Ace"},
        {{"c", "O", "M", "P", "U", "T", "E", "R", "S"}, "Computer"},
        {{"a", "\b", "b"}, "B"},
        {{"\b", "z", "\b", "\b"}, ""},
        {{"1", " ", "!", "\0H"s, "", "\t", "q"}, "Q"},
        {{"b", "O", "b", "\b", "\b", "E", "N"}, "Ben"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& typed : c.typed) {
            EXPECT_NE(ApplyNameKey(name, typed), NameKey::kFinished);
        }
        EXPECT_EQ(name, c.name);
    }
}

TEST(ApplyNameKey, SaysWhatToRedraw) {
    std::string name = "Abcdefgh";
    EXPECT_EQ(ApplyNameKey(name, "x"), NameKey::kIgnored);  // a ninth letter
    EXPECT_EQ(ApplyNameKey(name, "\b"), NameKey::kErased);
    EXPECT_EQ(ApplyNameKey(name, "x"), NameKey::kAdded);
    EXPECT_EQ(ApplyNameKey(name, "\r"), NameKey::kFinished);
    EXPECT_EQ(name, "Abcdefgx");
    name.clear();
    EXPECT_EQ(ApplyNameKey(name, "\b"), NameKey::kIgnored);
}

}  // namespace
