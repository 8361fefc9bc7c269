// Name entry and the table screen, run in the headless back end with a
// script of key presses, as the game runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "game/scores.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "machine/platform.h"
#include "port/entry.h"
#include "tests/files/temp_folder.h"

using namespace std::string_literals;

namespace {

// One Screen table 1000, 900, ..., 100 named A..J; Classic all 0.
std::string TableFile() {
    std::string file;
    for (int k = 0; k < 10; ++k)
        file += "        \r\n 0 \r\n";
    for (int k = 0; k < 10; ++k) {
        file += std::string(1, static_cast<char>('A' + k)) + "\r\n" +
                std::to_string(1000 - 100 * k) + "\r\n";  // not as the game writes it
    }
    return file;
}

int32_t recordScore = 0;

void RecordOneScreenScore() {
    int16_t depth = 16;
    SetMode640x480(depth);
    LoadHighScores();
    InstallKeyboard();
    RecordHighScore(2, recordScore);
    PlatformExit(0);
}

void RunHeadless(void (*gameMain)()) {
    std::vector<std::string> args = {"plimbo", "--headless", "--script", "script.txt"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    PlatformRun(static_cast<int>(argv.size()), argv.data(), gameMain);
}

// Runs RecordHighScore(2, score) in the headless back end with script, in
// a child process (the run ends by leaving the program), and returns the
// scores file afterwards.
std::string RunRecord(int32_t score, const std::string& script) {
    TempFolder folder;
    folder.Write("data/scores.dat", TableFile());
    folder.Write("script.txt", script);
    recordScore = score;
    EXPECT_EXIT(RunHeadless(RecordOneScreenScore), testing::ExitedWithCode(0), "");
    return folder.Read("data/scores.dat");
}

// The two lines of the One Screen table's place (1..10) in a written file.
std::string EntryLines(const std::string& file, int place) {
    size_t pos = 0;
    for (int line = 0; line < 2 * (10 + place - 1) && pos != std::string::npos; ++line) {
        pos = file.find("\r\n", pos);
        if (pos != std::string::npos)
            pos += 2;
    }
    if (pos == std::string::npos)
        return "<none>";
    size_t end = file.find("\r\n", file.find("\r\n", pos) + 2);
    return end == std::string::npos ? "<none>" : file.substr(pos, end + 2 - pos);
}

TEST(RecordHighScoreDeathTest, TypedNameGoesToItsPlace) {
    const std::string file = RunRecord(800, "wait 100\ntype aCE\ntap Enter\nwait 100\ntap Space\n");
    EXPECT_EQ(EntryLines(file, 3), "C       \r\n 800 \r\n");  // the stored tie stays above
    EXPECT_EQ(EntryLines(file, 4), "Ace     \r\n 800 \r\n");
    EXPECT_EQ(EntryLines(file, 5), "D       \r\n 700 \r\n");
    EXPECT_EQ(EntryLines(file, 10), "I       \r\n 200 \r\n");  // the old place 10 is gone
    // 20 name lines of 10 bytes, ten " 0 " lines, " 1000 " and nine 3-digit lines.
    EXPECT_EQ(file.size(), 20 * 10 + 10 * 5 + 8 + 9 * 7);
}

TEST(RecordHighScoreDeathTest, TypingRules) {
    struct Case {
        const char* script;
        const char* entry;
    };
    const Case cases[] = {
        {"type cOMPUTERS\ntap Enter\n", "Computer"},
        {"type a\ntap Backspace\ntype b\ntap Enter\n", "B       "},
        {"type x1 y\ntap Up\ntap Tab\ntap Enter\n", "Xy      "},
        {"tap Enter\n", "        "},
    };
    for (const auto& c : cases) {
        const std::string file =
            RunRecord(5000, "wait 100\n"s + c.script + "wait 100\ntap Space\n");
        EXPECT_EQ(EntryLines(file, 1), c.entry + "\r\n 5000 \r\n"s) << c.script;
        EXPECT_EQ(EntryLines(file, 2), "A       \r\n 1000 \r\n") << c.script;
    }
}

TEST(RecordHighScoreDeathTest, NoPlaceStillRewritesTheFile) {
    // Equal to place 10: no name is asked for (the letters would otherwise
    // be taken as one), and the file is written back in the game's own form.
    const std::string file = RunRecord(100, "wait 100\ntype zz\ntap Enter\ntap Space\n");
    EXPECT_EQ(EntryLines(file, 1), "A       \r\n 1000 \r\n");
    EXPECT_EQ(EntryLines(file, 10), "J       \r\n 100 \r\n");
    EXPECT_EQ(file.find("Zz"), std::string::npos);
}

TEST(RecordHighScoreDeathTest, QuittingDuringEntryKeepsTheScore) {
    // The script ends (as a window would close) with the name half typed.
    const std::string file = RunRecord(950, "wait 100\ntype Bo\n");
    EXPECT_EQ(EntryLines(file, 1), "A       \r\n 1000 \r\n");
    EXPECT_EQ(EntryLines(file, 2), "Bo      \r\n 950 \r\n");
    EXPECT_EQ(EntryLines(file, 3), "B       \r\n 900 \r\n");
}

TEST(ShowHighScores, DrawsTitleNamesAndScoresInColourTwo) {
    int16_t depth = 16;
    SetMode640x480(depth);
    colourTable[2] = (31 << 16) | (63 << 8) | 31;  // white
    for (auto& entry : scoreTables[0]) {
        std::memcpy(entry.name.data(), "Ace     ", 8);
        entry.score = 0;
    }
    scoreTables[0][1].score = -20;
    scoreTables[0][2].score = 1500;

    SetActivePage(1);
    ClearPage(0);
    PrintText(0, 0, "Classic High Scores", colourTable[2], -1);
    for (int16_t k = 1; k <= 10; ++k) {
        const int16_t y = 10 * k + 5;
        PrintText(0, y, "Ace", colourTable[2], -1);
        PrintText(80, y, k == 2 ? "-20" : k == 3 ? "1500" : "0", colourTable[2], -1);
    }
    SetActivePage(0);
    ClearPage(0);
    ShowHighScores(1);
    ShowHighScores(3);  // draws nothing

    const size_t page = static_cast<size_t>(GetBytesPerLine()) * GetScreenHeight();
    const uint8_t* memory = PlatformVideoMemory();
    EXPECT_EQ(std::memcmp(memory, memory + page, page), 0);
    EXPECT_NE(std::memcmp(memory, std::vector<uint8_t>(page).data(), page), 0);
}

}  // namespace
