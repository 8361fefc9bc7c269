// The whole game, played headless from scripts with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "tests/support/scripts.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string& kOneScreen = kOneScreenStart;

const std::vector<Entry> kClassic = {{"Ada", 40000}, {"Bea", 35000}, {"Cy", 30000},  {"Dot", 25000},
                                     {"Ed", 20000},  {"Flo", 15000}, {"Gus", 10000}, {"Hal", 8000},
                                     {"Ivy", 6000},  {"Jo", 4000}};
const std::vector<Entry> kOneScreenTable = {
    {"Kit", 3000}, {"Lou", 2500}, {"Max", 2000}, {"Ned", 1500}, {"Oz", 1000},
    {"Pam", 900},  {"Quin", 800}, {"Roy", 700},  {"Sue", 600},  {"Tim", 500}};
// A table the floor level's score reaches only at place 10.
const std::vector<Entry> kHighOneScreen = {
    {"Kit", 3000}, {"Lou", 2800},  {"Max", 2600}, {"Ned", 2400}, {"Oz", 2200},
    {"Pam", 2000}, {"Quin", 1800}, {"Roy", 1600}, {"Sue", 1400}, {"Tim", 1200}};

// The goal on the floor level: the ball rolls from column 1 to column 30 at
// 2 pixels a step, 145 steps, each worth (18 - 17) x 1 x 2 x 2 = 4 points
// with the doubling it starts with (it never falls onto row 17). The 145
// steps take 2.88 s, 13 time units, so 37 are left: a time bonus of 185.
constexpr int32_t kFloorGoalScore = 145 * 4 + 37 * 5;

// From the goal to the end: the picture, Space, the bonus panel, Space.
const std::string kToTheTable =
    "tap Space\nwait 5000\nscreenshot goal.bmp\ntap Space\nwait 4000\n"
    "screenshot panel.bmp\ntap Space\nwait 300\n";

GameFolder* NewFolder(const std::string& scores) {
    auto* folder = new GameFolder;
    WriteBytes(*folder / "data/scores.dat", scores);
    return folder;
}

RunOptions TestLevel(const std::string& level) {
    RunOptions options;
    options.binary = PLIMBO_TEST_LEVEL_BINARY;
    options.level = level;
    return options;
}

bool Near(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 8)
            return false;
    }
    return true;
}

// The pixels of picture that differ on screen at (left, top), out of those
// the game draws: a pixel of the sprite sheet's transparent colour is left out.
int PictureMismatches(const Picture& screen, const Picture& picture, int left, int top,
                      const std::array<uint8_t, 3>& key) {
    int mismatches = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const auto& p = picture.At(x, y);
            const bool isKey =
                p[0] >> 3 == key[0] >> 3 && p[1] >> 2 == key[1] >> 2 && p[2] >> 3 == key[2] >> 3;
            if (isKey)
                continue;
            if (!Near(screen.At(left + x, top + y), p))
                ++mismatches;
        }
    }
    return mismatches;
}

struct EndPictures {
    explicit EndPictures(const GameFolder& folder)
        : goal(ReadPicture(folder / "graphics/lcomp.bmp")),
          timeUp(ReadPicture(folder / "graphics/timeup.bmp")),
          key(ReadPicture(folder / "graphics/graphics.bmp").At(0, 0)) {}
    bool Shows(const Picture& screen, const Picture& picture) const {
        return screen.width >= 640 && PictureMismatches(screen, picture, 100, 50, key) == 0;
    }
    Picture goal, timeUp;
    std::array<uint8_t, 3> key;
};

bool SameArea(const Picture& a, const Picture& b, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            if (a.At(x, y) != b.At(x, y))
                return false;
        }
    }
    return true;
}

// The colour of every text: entry 2 of the colour table, sampled from the
// palette picture.
TextPage::Rgb TextInk(const GameFolder& folder) {
    return ReadPicture(folder / "graphics/palette.bmp").At(2, 0);
}

// The replay prompt: two lines of text at the top of an otherwise black page.
void ExpectReplayPrompt(const GameFolder& folder, const Picture& screen) {
    TextPage expected(TextInk(folder));
    expected.Print(1, 0, "To play again, press space.", true);
    expected.Print(1, 10, "To return to the menu, press escape.", true);
    EXPECT_EQ(expected.Mismatches(screen, 0, 0, 639, 479), 0);
}

}  // namespace

TEST(Game, OneScreenLeftAloneRunsOutOfTime) {
    const std::string scores = ScoresFile(kClassic, kOneScreenTable);
    std::unique_ptr<GameFolder> folder(NewFolder(scores));
    // Walled in from the start; 51 time units are about 10.94 s.
    const RunResult run =
        RunGame(*folder,
                kOneScreen +
                    "tap Space\nwait 10500\nscreenshot playing.bmp\n"
                    "wait 1000\nscreenshot timeup.bmp\ntap Enter\ntap Space\nwait 200\n"
                    "screenshot prompt.bmp\n",
                TestLevel("wall"));
    ASSERT_EQ(run.status, 0) << run.errors;
    const EndPictures pictures(*folder);
    EXPECT_FALSE(pictures.Shows(ReadPicture(*folder / "playing.bmp"), pictures.timeUp));
    EXPECT_TRUE(pictures.Shows(ReadPicture(*folder / "timeup.bmp"), pictures.timeUp));
    // Enter on the picture saves it, and Space still goes on.
    EXPECT_EQ(ReadBytes(*folder / "snapshot.bmp"), ReadBytes(*folder / "timeup.bmp"));
    ExpectReplayPrompt(*folder, ReadPicture(*folder / "prompt.bmp"));
    EXPECT_EQ(ReadBytes(*folder / "data/scores.dat"), scores);
}

TEST(Game, EscEndsTheGameAndThePromptReplaysOrReturns) {
    std::unique_ptr<GameFolder> folder(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
    const RunResult run = RunGame(*folder, "wait 100\nscreenshot menu-start.bmp\n" + kOneScreen +
                                               "screenshot game1.bmp\ntap Space\nwait 1000\n"
                                               "press Esc\nwait 100\nrelease Esc\nwait 200\n"
                                               "screenshot prompt.bmp\n"
                                               "tap Space\nwait 200\nscreenshot game2.bmp\n"
                                               "tap Space\nwait 500\ntap Esc\nwait 200\n"
                                               // Esc wins when both are held.
                                               "press Space\npress Esc\nwait 100\n"
                                               "release Space\nrelease Esc\nwait 200\n"
                                               "screenshot menu-end.bmp\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    ExpectReplayPrompt(*folder, ReadPicture(*folder / "prompt.bmp"));
    // Two different levels, but the same score panel: time 50 in a panel of
    // the One Screen width (a Classic one starts with 250 and is wider).
    const Picture game1 = ReadPicture(*folder / "game1.bmp");
    const Picture game2 = ReadPicture(*folder / "game2.bmp");
    ASSERT_EQ(game1.width, 640);
    ASSERT_EQ(game2.width, 640);
    EXPECT_TRUE(SameArea(game1, game2, 214, 4, 315, 34));
    EXPECT_FALSE(SameArea(game1, game2, 0, 0, 319, 199));
    // Back in the menu with the marker on "Classic", as at the start.
    EXPECT_EQ(ReadBytes(*folder / "menu-end.bmp"), ReadBytes(*folder / "menu-start.bmp"));
}

TEST(Game, HighScoresViewShowsBothTablesThenTheMenu) {
    std::unique_ptr<GameFolder> folder(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
    const RunResult run = RunGame(*folder,
                                  "wait 100\nscreenshot menu-start.bmp\ntap Up\ntap Enter\n"
                                  "wait 100\nscreenshot classic.bmp\ntap Space\nwait 100\n"
                                  "screenshot one-screen.bmp\ntap Space\nwait 100\n"
                                  "screenshot menu-end.bmp\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    const struct {
        const char* file;
        const char* title;
        const std::vector<Entry>& table;
    } views[] = {{"classic.bmp", "Classic High Scores", kClassic},
                 {"one-screen.bmp", "One Screen High Scores", kOneScreenTable}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.file);
        TextPage expected(TextInk(*folder));
        expected.Print(0, 0, view.title, false);
        for (int place = 1; place <= 10; ++place) {
            const Entry& entry = view.table[static_cast<size_t>(place - 1)];
            expected.Print(0, 10 * place + 5, entry.name, false);
            expected.Print(80, 10 * place + 5, std::to_string(entry.score), false);
        }
        EXPECT_EQ(expected.Mismatches(ReadPicture(*folder / view.file), 0, 0, 639, 479), 0);
    }
    EXPECT_NE(ReadBytes(*folder / "classic.bmp"), ReadBytes(*folder / "one-screen.bmp"));
    EXPECT_EQ(ReadBytes(*folder / "menu-end.bmp"), ReadBytes(*folder / "menu-start.bmp"));
}

struct RecordCase {
    const char* what;
    std::string storedScores;  // the file before the game
    std::string typing;        // at the name prompt, if one is expected
    std::string expected;      // the file after
    friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }
};

class CompletedGame : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CompletedGame, ScoreIsRecordedAndTheFileRewritten) {
    const RecordCase& c = GetParam();
    std::unique_ptr<GameFolder> folder(NewFolder(c.storedScores));
    const RunResult run = RunGame(
        *folder, kOneScreen + kToTheTable + c.typing + "tap Space\nwait 200\n", TestLevel("floor"));
    ASSERT_EQ(run.status, 0) << run.errors;
    const EndPictures pictures(*folder);
    EXPECT_TRUE(pictures.Shows(ReadPicture(*folder / "goal.bmp"), pictures.goal));
    // The bonus panel at the end of its count: no height, 37 units of time
    // counted down into 185 points.
    TextPage panel(TextInk(*folder));
    panel.Print(88, 55, "Completion Bonuses", true);
    panel.Print(109, 75, "Height: 0", true);
    panel.Print(125, 95, "Time: 0 ", true);
    panel.Print(117, 105, "Bonus: 185", true);
    panel.Print(117, 125, "Total: 185", true);
    panel.Print(117, 135, "Score: " + std::to_string(kFloorGoalScore), true);
    EXPECT_EQ(panel.Mismatches(ReadPicture(*folder / "panel.bmp"), 77, 52, 243, 148), 0);
    EXPECT_EQ(ReadBytes(*folder / "data/scores.dat"), c.expected);
}

std::vector<Entry> WithAt(std::vector<Entry> table, size_t place, Entry entry) {
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(place - 1), entry);
    table.pop_back();
    return table;
}

std::vector<Entry> WithLast(std::vector<Entry> table, int32_t score) {
    table.back().score = score;
    return table;
}

// The same entries as ScoresFile writes, but as a hand-edited file might hold
// them: no trailing blanks, no sign blanks. Read the same; written canonically.
std::string Untidy(const std::vector<Entry>& classic, const std::vector<Entry>& oneScreen) {
    std::string file;
    for (const auto* table : {&classic, &oneScreen}) {
        for (const Entry& e : *table)
            file += e.name + "\r\n" + std::to_string(e.score) + "\r\n";
    }
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Scores, CompletedGame,
    ::testing::Values(
        // Above 700 at place 8: 700 and 600 move down, the old place 10 is gone.
        RecordCase{"qualifies", ScoresFile(kClassic, kOneScreenTable),
                   "type aCE\ntap Enter\nwait 300\n",
                   ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"Ace", kFloorGoalScore}))},
        // Equal to place 10 is no place: no name is asked, the file is still written.
        RecordCase{"equals place 10", Untidy(kClassic, WithLast(kHighOneScreen, kFloorGoalScore)),
                   "", ScoresFile(kClassic, WithLast(kHighOneScreen, kFloorGoalScore))},
        // Items in every form the reader takes, written back in the one form;
        // a name with a comma keeps its quotes, or it would read back as two
        // items and shift the rest of the file.
        RecordCase{
            "unusual items",
            "\"Al, B\"\r\n&H7530\r\n  Zed  \r\n 2.5E4 \r\nLongername9\r\n20000.5\r\n"
            "Dee\r\n&O46040\r\nEve\r\n1.5E4\r\nFay\r\nabc\r\n" +
                Untidy(std::vector<Entry>(kClassic.begin() + 6, kClassic.end()), kOneScreenTable),
            "type X\ntap Enter\nwait 300\n",
            "\"Al, B   \"" + ScoresFile({{"Al, B", 30000},
                                         {"Zed", 25000},
                                         {"Longerna", 20000},
                                         {"Dee", 19488},
                                         {"Eve", 15000},
                                         {"Fay", 0},
                                         {"Gus", 10000},
                                         {"Hal", 8000},
                                         {"Ivy", 6000},
                                         {"Jo", 4000}},
                                        WithAt(kOneScreenTable, 8, {"X", kFloorGoalScore}))
                                 .substr(8)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (c == ' ')
                c = '_';
        }
        return name;
    });

// Leaving the program once the goal is reached (the script ends here as a
// window would close) keeps the won score as if the player had waited: with
// both bonuses, under the letters typed so far, and the file is written even
// when the score earns no place. A game lost to the clock keeps nothing.
struct QuitCase {
    const char* what;
    const char* level;
    std::string storedScores;
    std::string script;  // after the start of play
    std::string expected;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.what; }
};

class QuitAfterTheGoal : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitAfterTheGoal, StillRecordsTheWonScore) {
    const QuitCase& c = GetParam();
    std::unique_ptr<GameFolder> folder(NewFolder(c.storedScores));
    const RunResult run =
        RunGame(*folder, kOneScreen + "tap Space\n" + c.script, TestLevel(c.level));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadBytes(*folder / "data/scores.dat"), c.expected);
}

const std::string kOnThePanel = "wait 5000\ntap Space\n";

INSTANTIATE_TEST_SUITE_P(
    Scores, QuitAfterTheGoal,
    ::testing::Values(
        QuitCase{"on_the_completion_picture", "floor", ScoresFile(kClassic, kOneScreenTable),
                 "wait 5000\n",
                 ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"", kFloorGoalScore}))},
        // The panel waits 1.5 s before it counts 37 units, 20 ms each.
        QuitCase{"before_the_count", "floor", ScoresFile(kClassic, kOneScreenTable),
                 kOnThePanel + "wait 700\n",
                 ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"", kFloorGoalScore}))},
        QuitCase{"during_the_count", "floor", ScoresFile(kClassic, kOneScreenTable),
                 kOnThePanel + "wait 1900\n",
                 ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"", kFloorGoalScore}))},
        QuitCase{"on_the_finished_panel", "floor", ScoresFile(kClassic, kOneScreenTable),
                 kOnThePanel + "wait 4000\n",
                 ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"", kFloorGoalScore}))},
        QuitCase{"name_half_typed", "floor", ScoresFile(kClassic, kOneScreenTable),
                 kOnThePanel + "wait 4000\ntap Space\nwait 300\ntype aB\n",
                 ScoresFile(kClassic, WithAt(kOneScreenTable, 8, {"Ab", kFloorGoalScore}))},
        QuitCase{"no_place_still_saves", "floor", Untidy(kClassic, kHighOneScreen),
                 kOnThePanel + "wait 1900\n", ScoresFile(kClassic, kHighOneScreen)},
        QuitCase{"on_the_time_up_picture", "wall", Untidy(kClassic, kHighOneScreen), "wait 11500\n",
                 Untidy(kClassic, kHighOneScreen)}),
    [](const auto& info) { return std::string(info.param.what); });

// Classic on the floor level: the map scrolls under the ball from column 0
// to 288, 1440 steps of 2 points each (while it scrolls the points do not
// depend on the distance moved), then the ball runs out from column 5 to
// the goal at column 30, 125 steps of 4 points. The 1565 steps take 31.28 s,
// 145 time units, so 105 are left: 525 points. Above every stored score.
TEST(Game, ClassicScrollsThenRunsOutToTheGoal) {
    constexpr int32_t kScore = 1440 * 2 + 125 * 4 + 105 * 5;
    std::unique_ptr<GameFolder> folder(NewFolder(ScoresFile(kOneScreenTable, kOneScreenTable)));
    const RunResult run = RunGame(*folder,
                                  "wait 100\ntap Enter\nwait 200\ntap Space\nwait 33000\n"
                                  "tap Space\nwait 6000\nscreenshot panel.bmp\ntap Space\n"
                                  "wait 300\ntype Bo\ntap Enter\nwait 300\ntap Space\nwait 200\n",
                                  TestLevel("floor"));
    ASSERT_EQ(run.status, 0) << run.errors;
    TextPage panel(TextInk(*folder));
    panel.Print(88, 55, "Completion Bonuses", true);
    panel.Print(109, 75, "Height: 0", true);
    panel.Print(125, 95, "Time: 0 ", true);
    panel.Print(117, 105, "Bonus: 525", true);
    panel.Print(117, 125, "Total: 525", true);
    panel.Print(117, 135, "Score: " + std::to_string(kScore), true);
    EXPECT_EQ(panel.Mismatches(ReadPicture(*folder / "panel.bmp"), 77, 52, 243, 148), 0);
    EXPECT_EQ(ReadBytes(*folder / "data/scores.dat"),
              ScoresFile(WithAt(kOneScreenTable, 1, {"Bo", kScore}), kOneScreenTable));
}

// The outline around the jump meter shows a score multiplier of 2 or more.
// Every game starts doubled; rolling along the floor row keeps it, falling
// onto that row ends it.
TEST(Game, FallingOntoTheFloorRowEndsTheDoubling) {
    for (const auto& [level, doubledAfter] : {std::pair{"floor", true}, {"drop", false}}) {
        SCOPED_TRACE(level);
        std::unique_ptr<GameFolder> folder(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
        const RunResult run = RunGame(
            *folder,
            kOneScreen + "screenshot start.bmp\ntap Space\nwait 1500\nscreenshot later.bmp\n",
            TestLevel(level));
        ASSERT_EQ(run.status, 0) << run.errors;
        const Picture palette = ReadPicture(*folder / "graphics/palette.bmp");
        const auto outlined = [&](const Picture& screen) {
            // The top edge of the meter, between the tick marks.
            return Near(screen.At(160, 190), palette.At(2, 0)) &&
                   !Near(palette.At(2, 0), palette.At(3, 0));
        };
        EXPECT_TRUE(outlined(ReadPicture(*folder / "start.bmp")));
        EXPECT_EQ(outlined(ReadPicture(*folder / "later.bmp")), doubledAfter);
    }
}

// Graphics failures end the program with a status of the graphics layer's
// choosing; file failures with 255.
constexpr int kGraphicsFailure = -2;

struct StartCase {
    const char* what;
    const char* file;      // relative to the game folder
    std::string contents;  // what it holds; empty: the file is removed
    int status;
    const char* message;     // expected on stderr for a failure
    const char* modes = "";  // modes taken away from the adapter
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }
};

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, EndsWithTheReportOrShowsTheMenu) {
    const StartCase& c = GetParam();
    const std::string script = "wait 100\nscreenshot menu.bmp\n";
    GameFolder reference;
    ASSERT_EQ(RunGame(reference, script).status, 0);

    GameFolder folder;
    if (c.contents.empty()) {
        fs::remove(folder / c.file);
    } else {
        WriteBytes(folder / c.file, c.contents);
    }
    RunOptions options;
    if (*c.modes != 0) {
        options.binary = PLIMBO_TEST_LEVEL_BINARY;
        options.modes = c.modes;
    }
    const RunResult run = RunGame(folder, script, options);
    if (c.status == kGraphicsFailure) {
        EXPECT_NE(run.status, 0);
    } else {
        EXPECT_EQ(run.status, c.status) << run.errors;
    }
    if (c.status == 0) {
        EXPECT_EQ(ReadBytes(folder / "menu.bmp"), ReadBytes(reference / "menu.bmp"));
    } else {
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(folder / "menu.bmp"));
    }
}

std::string FirstLines(const std::string& text, int lines) {
    size_t at = 0;
    for (int i = 0; i < lines; ++i)
        at = text.find("\r\n", at) + 2;
    return text.substr(0, at);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUp,
    ::testing::Values(
        StartCase{"no_settings", "data/settings.ini", "", 255, "File not found"},
        StartCase{"lf_line_ends", "data/settings.ini", "Plimbo settings\n2\n", 255,
                  "Input past end of file"},
        StartCase{"value_7", "data/settings.ini", "Plimbo settings\r\n7\r\n", 0, ""},
        // 1 asks for the 320 x 200 mode at 16 bits first; the game then runs
        // in 640 x 480 all the same, but an adapter without it ends the program.
        StartCase{"value_1", "data/settings.ini", "Plimbo settings\r\n1\r\n", 0, ""},
        StartCase{"value_1_without_the_mode", "data/settings.ini", "Plimbo settings\r\n1\r\n",
                  kGraphicsFailure, "VESA: Mode not found", "no-320x200x16"},
        StartCase{"leading_blank", "data/settings.ini", "Plimbo settings\r\n 2\r\n", 0, ""},
        StartCase{"scores_39_items", "data/scores.dat",
                  FirstLines(ScoresFile(kClassic, kOneScreenTable), 39), 255,
                  "Input past end of file"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Game, SameScriptAndSeedGiveTheSameFiles) {
    // Jumps, a snapshot in play, the end of the game and whatever follows.
    const std::string script = kOneScreen +
                               "tap Space\nwait 300\npress Up\nwait 400\nrelease Up\n"
                               "wait 700\npress Up\nwait 1500\nrelease Up\nwait 500\n"
                               "tap Enter\nwait 300\npress Up\nwait 200\nrelease Up\n"
                               "wait 9000\nscreenshot end.bmp\ntap Space\nwait 3000\n"
                               "type Abc\ntap Enter\nwait 200\ntap Space\nwait 200\n";
    std::vector<std::unique_ptr<GameFolder>> folders;
    for (uint32_t seed : {7u, 7u, 8u}) {
        folders.emplace_back(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
        RunOptions options;
        options.seed = seed;
        const RunResult run = RunGame(*folders.back(), script, options);
        ASSERT_EQ(run.status, 0) << run.errors;
    }
    for (const char* name : {"snapshot.bmp", "end.bmp", "data/scores.dat"}) {
        SCOPED_TRACE(name);
        const std::string first = ReadBytes(*folders[0] / name);
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, ReadBytes(*folders[1] / name));
    }
    // Another seed builds another level.
    EXPECT_NE(ReadBytes(*folders[0] / "snapshot.bmp"), ReadBytes(*folders[2] / "snapshot.bmp"));
}

// A pass that finds nothing changed draws no frame. What the window shows
// (the 320 x 240 corner of the page) must be the same as if every pass drew
// one: a Classic game with jumps on a random level, looked at 40 times, and
// its snapshot. Right of the play area the page only holds what the 33rd
// map column spilled over on earlier frames of that page, which does depend
// on which frames were drawn there.
TEST(Game, FramesLeftUndrawnChangeNothingOnDisplay) {
    std::string script = "wait 100\ntap Enter\nwait 200\ntap Space\n";
    for (int i = 0; i < 40; ++i) {
        script += "wait " + std::to_string(97 + 61 * (i % 7)) + "\nscreenshot shot" +
                  std::to_string(i) + ".bmp\n";
        if (i % 5 == 2)
            script += "press Up\nwait " + std::to_string(60 + 90 * (i % 4)) + "\nrelease Up\n";
    }
    script += "tap Enter\nwait 100\n";
    std::vector<std::unique_ptr<GameFolder>> folders;
    for (bool every : {false, true}) {
        folders.emplace_back(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
        RunOptions options = TestLevel("random");
        options.seed = 11;
        options.drawEveryPass = every;
        const RunResult run = RunGame(*folders.back(), script, options);
        ASSERT_EQ(run.status, 0) << run.errors;
    }
    for (int i = 0; i <= 40; ++i) {
        const std::string name = i < 40 ? "shot" + std::to_string(i) + ".bmp" : "snapshot.bmp";
        const Picture skipping = ReadPicture(*folders[0] / name);
        const Picture every = ReadPicture(*folders[1] / name);
        ASSERT_EQ(skipping.width, 640) << name;
        ASSERT_EQ(every.width, 640) << name;
        EXPECT_TRUE(SameArea(skipping, every, 0, 0, 319, 239)) << name << " differs";
    }
    // The game moved on meanwhile, so the comparison is not of one picture.
    EXPECT_FALSE(SameArea(ReadPicture(*folders[0] / "shot0.bmp"),
                          ReadPicture(*folders[0] / "shot39.bmp"), 0, 0, 319, 239));
}

// Jumps and breaks, told apart by how the game ends: walled in, only a
// broken block or a high enough jump lets the ball reach the goal.
struct MoveCase {
    const char* what;
    const char* level;
    int rollMs;  // until the ball stands at the wall
    int holdMs;  // Up held
    bool reachesGoal;
    friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.what; }
};

class JumpAndBreak : public ::testing::TestWithParam<MoveCase> {};

TEST_P(JumpAndBreak, DecidesTheEnd) {
    const MoveCase& c = GetParam();
    std::unique_ptr<GameFolder> folder(NewFolder(ScoresFile(kClassic, kOneScreenTable)));
    const RunResult run =
        RunGame(*folder,
                kOneScreen + "tap Space\nwait " + std::to_string(c.rollMs) + "\npress Up\nwait " +
                    std::to_string(c.holdMs) + "\nrelease Up\nwait 12000\nscreenshot end.bmp\n",
                TestLevel(c.level));
    ASSERT_EQ(run.status, 0) << run.errors;
    const EndPictures pictures(*folder);
    const Picture end = ReadPicture(*folder / "end.bmp");
    EXPECT_EQ(pictures.Shows(end, pictures.goal), c.reachesGoal);
    EXPECT_EQ(pictures.Shows(end, pictures.timeUp), !c.reachesGoal);
}

INSTANTIATE_TEST_SUITE_P(
    Play, JumpAndBreak,
    ::testing::Values(
        // A full charge takes 13 steps, the break charge 50 more (62 in all,
        // 1.24 s): held 65 steps the block in front breaks and crumbles away.
        MoveCase{"break_after_full_charge", "wall", 600, 1300, true},
        // Let go at about 59 steps: a jump instead, and the wall stays.
        MoveCase{"release_before_break_jumps", "wall", 600, 1180, false},
        // A full-charge jump starts at 7 and rises 80 pixels, over five blocks.
        MoveCase{"full_jump_clears_five_blocks", "low-wall", 900, 400, true},
        // A tap starts at 2 and rises 10 pixels.
        MoveCase{"tap_jump_does_not", "low-wall", 900, 10, false},
        // Ten blocks are too high for a jump of 7 (80 pixels), not for one
        // of 9 (125 pixels) after two jump boosts.
        MoveCase{"full_jump_short_of_ten_blocks", "high-wall", 900, 400, false},
        MoveCase{"boosted_jump_clears_ten_blocks", "boosts", 900, 400, true}),
    [](const auto& info) { return std::string(info.param.what); });

struct FaultCase {
    const char* what;
    // The program is started through these words: strace's fault injection,
    // or a file size limit of 0 (writes to files fail with EFBIG, as on a
    // full disk). LeakSanitizer cannot run under ptrace, so a sanitizer
    // build runs without it there.
    std::vector<std::string> prefix;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }
};

std::vector<std::string> Strace(const char* inject) {
    return {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null", "-e", inject};
}

class FailedSave : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FailedSave, LeavesTheOldFileWhole) {
    const FaultCase& c = GetParam();
    if (c.prefix[0] == "env" && std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string scores = ScoresFile(kClassic, kOneScreenTable);
    std::unique_ptr<GameFolder> folder(NewFolder(scores));
    RunOptions options = TestLevel("floor");
    options.prefix = c.prefix;
    const RunResult run = RunGame(
        *folder, kOneScreen + kToTheTable + "type Ace\ntap Enter\nwait 300\ntap Space\n", options);
    EXPECT_EQ(run.status, 255) << run.errors;
    EXPECT_EQ(ReadBytes(*folder / "data/scores.dat"), scores);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(*folder / "data")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"scores.dat", "settings.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSave,
    ::testing::Values(
        FaultCase{"disk_full", {"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""}},
        FaultCase{"flush_fails", Strace("inject=fsync,fdatasync:error=EIO")},
        FaultCase{"rename_fails", Strace("inject=rename,renameat,renameat2:error=EIO")}),
    [](const auto& info) { return std::string(info.param.what); });

// A press and its release that reach the game with no wait between (a tap
// quicker than a poll) still move the menu's marker, just as a held tap does.
TEST(Game, ATapQuickerThanAPollMovesTheMenuMarker) {
    const std::string start = "wait 100\n";
    const std::string end = "wait 200\nscreenshot menu.bmp\n";
    std::vector<Picture> menus;
    for (const std::string keys : {"", "press Down\nrelease Down\n", "tap Down\n"}) {
        SCOPED_TRACE(keys);
        GameFolder folder;
        const RunResult run = RunGame(folder, start + keys + end);
        ASSERT_EQ(run.status, 0) << run.errors;
        menus.push_back(ReadPicture(folder / "menu.bmp"));
        ASSERT_GE(menus.back().width, 320);
    }
    EXPECT_FALSE(SameArea(menus[0], menus[1], 0, 0, 319, 239)) << "the marker did not move";
    EXPECT_TRUE(SameArea(menus[1], menus[2], 0, 0, 319, 239));
}
