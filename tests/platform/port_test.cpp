// The port's additions as the game's flow sees them: settings under the
// command line, what is written back, the wait hint and focus loss.
#include "port/port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine/clock.h"
#include "machine/keys.h"
#include "machine/platform.h"
#include "machine/scan_codes.h"
#include "machine/testing.h"
#include "port/board_client/board.h"
#include "port/contract.h"
#include "port/overlay/options_screen.h"
#include "port/pad_typing.h"
#include "port/settings/config.h"
#include "port/settings/options.h"
#include "port/sound/sound.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plimbo-port-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "plimbo.ini").string();
    }
    void TearDown() override {
        PortSetWaiting(false);
        PortStart(PortConfig{}, "", PlatformOptions{});
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(PortTest, CommandLineWinsButIsNotWrittenBack) {
    PortConfig file;
    file.scale = 2;
    file.volume = 50;
    file.keys[static_cast<size_t>(KeyAction::Jump)] = 0x39;
    PlatformOptions options;
    options.sound = false;
    options.scale = 4;
    options.textClean = true;
    // The player's file holds those values; the write-back edits that file.
    { std::ofstream(path_) << FormatConfig(file); }
    const std::string before = Read(path_);
    PortStart(file, path_, options);
    EXPECT_FALSE(PortSettings().sound);
    EXPECT_EQ(PortSettings().scale, 4);
    EXPECT_TRUE(PortSettings().textClean);
    EXPECT_EQ(PortSettings().volume, 50);
    EXPECT_EQ(PortKey(KeyAction::Jump), 0x39);

    // Nothing changed yet: nothing is written.
    uint64_t since = 0;
    EXPECT_FALSE(PortSettingsUnsaved(since));
    EXPECT_TRUE(PortSaveSettings());
    EXPECT_EQ(Read(path_), before);

    PortSetFullscreen(true);
    PortSetWindowSize(1000, 700);
    EXPECT_TRUE(PortSettingsUnsaved(since));
    EXPECT_TRUE(PortSaveSettings());
    EXPECT_FALSE(PortSettingsUnsaved(since));
    std::vector<std::string> warnings;
    const PortConfig saved = ParseConfig(Read(path_), path_, warnings);
    EXPECT_TRUE(warnings.empty());
    PortConfig expected = file;  // the file's values, plus what the player changed
    expected.fullscreen = true;
    expected.windowWidth = 1000;
    expected.windowHeight = 700;
    EXPECT_EQ(saved, expected);
}

TEST_F(PortTest, WithoutAFileNothingIsSaved) {
    PortStart(PortConfig{}, "", PlatformOptions{});
    PortSetFullscreen(true);
    uint64_t since = 0;
    EXPECT_FALSE(PortSettingsUnsaved(since));
    EXPECT_TRUE(PortSettings().fullscreen);
}

TEST_F(PortTest, FocusLossPausesOnlyWhenTheSettingSaysSo) {
    for (bool pauses : {true, false}) {
        PortConfig file;
        file.pauseOnFocusLoss = pauses;
        PortStart(file, "", PlatformOptions{});
        EXPECT_FALSE(PortTakeFocusLoss());
        PortFocusLost();
        EXPECT_EQ(PortTakeFocusLoss(), pauses);
        EXPECT_FALSE(PortTakeFocusLoss()) << "a loss is taken once";
    }
}

TEST_F(PortTest, TheHintComesAfterFiveQuietSeconds) {
    static const auto font = [] {
        std::array<uint8_t, 256 * 8> f{};
        f.fill(0xFF);
        return f;
    }();
    PortStartGame({.overlayFont = font.data()});
    auto hinted = [] {
        std::vector<uint32_t> p(320 * 240, 0xFF000000u);
        return PortDrawOverlay(p, 320, 240);
    };
    constexpr uint64_t kMs = 1000000;
    for (bool allowed : {true, false}) {
        PortConfig file;
        file.waitHint = allowed;
        PortStart(file, "", PlatformOptions{});
        PortSetWaiting(true);
        // An idle window sleeps until the hint is due, and no longer.
        EXPECT_EQ(PortOverlayChangesAt(PlatformNanos()),
                  allowed ? PlatformNanos() + 5000 * kMs : 0);
        ClockAdvanceVirtual(4999 * kMs);
        EXPECT_FALSE(hinted());
        ClockAdvanceVirtual(1 * kMs);
        EXPECT_EQ(hinted(), allowed);
        EXPECT_EQ(PortOverlayChangesAt(PlatformNanos()), 0u);
        // A key press starts the quiet time again; so does a new wait.
        const uint64_t version = PortOverlayVersion();
        PortKeyEvent(0x48, true, true);
        EXPECT_NE(PortOverlayVersion(), version);
        EXPECT_EQ(PortOverlayChangesAt(PlatformNanos()),
                  allowed ? PlatformNanos() + 5000 * kMs : 0);
        EXPECT_FALSE(hinted());
        ClockAdvanceVirtual(5000 * kMs);
        EXPECT_EQ(hinted(), allowed);
        PortSetWaiting(false);
        EXPECT_FALSE(hinted());
    }
    PortStartGame({});
}

// How to jump: over the presented copy while the ball rolls, for a new
// player or when the settings ask, and gone for the run after the first jump;
// a scripted run or a playback shows it only when asked.
TEST_F(PortTest, HowToJumpShowsUntilTheFirstJump) {
    static const auto font = [] {
        std::array<uint8_t, 256 * 8> f{};
        f.fill(0xFF);
        return f;
    }();
    PortSetOverlayFont(font.data());
    // The ink on the line's row: its text's width (every glyph a block).
    auto lineWidth = [] {
        std::vector<uint32_t> p(320 * 240, 0xFF000000u);
        PortDrawOverlay(p, 320, 240);
        return std::count(p.begin() + 220 * 320, p.begin() + 221 * 320, 0xFFFFFFFFu);
    };
    constexpr long kDefault = 33 * 8;  // "Hold Up to charge, let go to jump"
    struct Case {
        bool newPlayer, setting, headless, playback;
        uint8_t jumpKey;
        long shown;
    };
    const Case cases[] = {
        {true, false, false, false, 0x48, kDefault},
        {true, false, false, false, 0x11, kDefault - 8},  // "Hold W to ..."
        {false, true, false, false, 0x48, kDefault},
        {false, true, true, false, 0x48, kDefault},  // asked for: even scripted
        {false, false, false, false, 0x48, 0},
        {true, false, true, false, 0x48, 0},
        {true, false, false, true, 0x48, 0},
    };
    const PlatformOptions before = MutableOptions();
    for (const Case& c : cases) {
        PlatformOptions& options = MutableOptions();
        options.headless = c.headless;
        options.playbackPath = c.playback ? "a.plimbo-replay" : "";
        PortConfig file;
        file.howToPlay = c.setting;
        file.keys[static_cast<size_t>(KeyAction::Jump)] = c.jumpKey;
        PortStart(file, "", options);
        PortSetNewPlayer(c.newPlayer);
        EXPECT_EQ(lineWidth(), 0) << "only while the ball rolls";
        const uint64_t version = PortOverlayVersion();
        PortSetPlaying(true);
        EXPECT_NE(PortOverlayVersion(), version);
        EXPECT_EQ(lineWidth(), c.shown);
        PortJumped();
        EXPECT_EQ(lineWidth(), 0);
        PortSetPlaying(false);
        PortSetPlaying(true);
        EXPECT_EQ(lineWidth(), 0) << "the next game has none";
        PortSetPlaying(false);
    }
    MutableOptions() = before;
    PortSetNewPlayer(false);
    PortSetOverlayFont(nullptr);
}

// The title menu names its keys as the player bound them, for a player at
// the keyboard only: not in a scripted run, a playback or under the options.
TEST_F(PortTest, TheTitleMenuNamesItsKeys) {
    static const auto font = [] {
        std::array<uint8_t, 256 * 8> f{};
        f.fill(0xFF);
        return f;
    }();
    PortSetOverlayFont(font.data());
    // The ink on the bottom line's row and on the one above.
    auto inkOn = [](int y) {
        std::vector<uint32_t> p(320 * 240, 0xFF000000u);
        PortDrawOverlay(p, 320, 240);
        return std::count(p.begin() + y * 320, p.begin() + (y + 1) * 320, 0xFFFFFFFFu);
    };
    constexpr long kUsual = 39 * 8;  // "Up jump|Enter choose|O options|Esc quit"
    struct Case {
        bool headless, playback, panel, newPlayer;
        uint8_t jumpKey;
        long keys;
        long hint;
    };
    const Case cases[] = {
        {false, false, false, false, 0x48, kUsual, 0},
        {false, false, false, false, 0x11, kUsual - 8, 0},  // "W jump"
        {false, false, false, true, 0x48, kUsual, 29 * 8},  // "New here? O opens the options"
        {true, false, false, true, 0x48, 0, 0},
        {false, true, false, true, 0x48, 0, 0},
        {false, false, true, false, 0x48, 0, 0},
    };
    const PlatformOptions before = MutableOptions();
    for (const Case& c : cases) {
        PlatformOptions& options = MutableOptions();
        options.headless = c.headless;
        options.playbackPath = c.playback ? "a.plimbo-replay" : "";
        PortConfig file;
        file.keys[static_cast<size_t>(KeyAction::Jump)] = c.jumpKey;
        PortStart(file, "", options);
        PortSetNewPlayer(c.newPlayer);
        EXPECT_EQ(inkOn(232), 0) << "only on the title menu";
        const uint64_t version = PortOverlayVersion();
        PortSetTitleMenu(true);
        EXPECT_NE(PortOverlayVersion(), version);
        if (c.panel)
            PortSetPanel({"Volume: 100"}, 0);
        if (!c.panel) {
            EXPECT_EQ(inkOn(232), c.keys);
            EXPECT_EQ(inkOn(220), c.hint);
        } else {
            EXPECT_EQ(inkOn(232), 0);
        }
        PortSetTitleMenu(false);
        EXPECT_EQ(inkOn(232), 0);
    }
    MutableOptions() = before;
    PortSetNewPlayer(false);
    PortSetOverlayFont(nullptr);
}

// The options screen's rows are for a player to read: whole within the
// picture's 37 columns beside the marker, each key named as a player would.
// A refused key keeps the prompt open and says why; Esc then leaves the
// prompt, and only the next Esc the screen.
TEST_F(PortTest, TheOptionsScreenSaysWhatItDoes) {
    constexpr uint8_t kO = 0x18, kEsc = 0x01, kEnter = 0x1C, kDown = 0x50, kW = 0x11;
    auto tap = [](uint8_t code) {
        const bool taken = OptionsScreenKey(code, true);
        OptionsScreenKey(code, false);
        return taken;
    };
    auto lines = [] {
        int marked = -1;
        return OptionsScreenLines(marked);
    };
    auto fits = [](const std::vector<std::string>& shown) {
        for (const std::string& line : shown) {
            EXPECT_LE(line.size(), 37u) << line;
            EXPECT_EQ(line.find('_'), std::string::npos) << line;
        }
    };
    PortStart(PortConfig{}, "", PlatformOptions{});
    PortSetTitleMenu(true);
    ASSERT_TRUE(tap(kO));
    fits(lines());
    EXPECT_EQ(lines().back(), "Up/Down; Left/Right/Enter; Esc closes");
    for (int k = 0; k < 13; ++k)
        tap(kDown);
    EXPECT_EQ(lines()[13], "Key Menu up: Up");
    tap(kEnter);
    EXPECT_EQ(lines().back(), "Press the new key; Esc keeps the old");
    EXPECT_TRUE(tap(kDown));  // menu down's key
    std::vector<std::string> shown = lines();
    fits(shown);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "Down is already Menu down");
    EXPECT_EQ(shown.back(), "Press the new key; Esc keeps the old") << "still asking";
    EXPECT_EQ(PortKey(KeyAction::MenuUp), 0x48);
    // The next key is tried in the refused one's place.
    EXPECT_TRUE(tap(kW));
    EXPECT_EQ(PortKey(KeyAction::MenuUp), kW);
    EXPECT_EQ(lines().back(), "Up/Down; Left/Right/Enter; Esc closes");
    // Refused again, then Esc: the prompt goes, the screen stays.
    tap(kEnter);
    tap(kDown);
    EXPECT_TRUE(tap(kEsc));
    EXPECT_EQ(PortKey(KeyAction::MenuUp), kW);
    EXPECT_EQ(lines().back(), "Up/Down; Left/Right/Enter; Esc closes");
    EXPECT_TRUE(tap(kDown)) << "the screen is still open";
    EXPECT_TRUE(tap(kEsc));
    EXPECT_FALSE(tap(kDown)) << "closed: the menu has its keys back";
    PortSetTitleMenu(false);
}

// Every row of the screen as a player reads it, in its order, before and
// after each row of values is changed once; the change reaches the settings
// in force and the file written back, and a row that changes nothing here
// (no board) writes nothing.
TEST_F(PortTest, TheOptionsScreenShowsEveryRowAndChangesEach) {
    constexpr uint8_t kO = 0x18, kEsc = 0x01, kEnter = 0x1C, kDown = 0x50, kLeft = 0x4B,
                      kRight = 0x4D;
    auto tap = [](uint8_t code) {
        OptionsScreenKey(code, true);
        OptionsScreenKey(code, false);
    };
    auto lines = [] {
        int marked = -1;
        return OptionsScreenLines(marked);
    };
    const std::vector<std::string> keys = {
        "Key Jump: Up",       "Key Start: Space",    "Key Back: Esc", "Key Choose/snapshot: Enter",
        "Key Menu up: Up",    "Key Menu down: Down", "Key Pause: P",  "Key Mute: M",
        "Key Screenshot: F12"};
    auto screen = [&](std::vector<std::string> top) {
        top.insert(top.end(), keys.begin(), keys.end());
        top.push_back("Board name: none yet (last typed)");
        top.push_back("Up/Down; Left/Right/Enter; Esc closes");
        return top;
    };
    PortStart(PortConfig{}, path_, PlatformOptions{});
    SoundStart(true, 70);  // as the game starts it, from the settings
    PortSetTitleMenu(true);
    tap(kO);
    EXPECT_EQ(lines(),
              screen({"Volume: 70", "Sound: on", "Text: original", "Window scale: 3 (next start)",
                      "Fullscreen: no (next start)", "Pause on focus loss: yes", "Wait hint: yes",
                      "Keep recordings: yes", "Board: none (board = URL in the file)"}));
    for (const uint8_t key : {kLeft, kDown, kEnter, kDown, kEnter, kDown, kRight, kDown, kEnter,
                              kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter}) {
        tap(key);
    }
    EXPECT_EQ(lines(),
              screen({"Volume: 60", "Sound: off", "Text: clean", "Window scale: 4 (next start)",
                      "Fullscreen: yes (next start)", "Pause on focus loss: no", "Wait hint: no",
                      "Keep recordings: no", "Board: none (board = URL in the file)"}));
    const PortConfig now = PortSettings();
    EXPECT_EQ(now.volume, 60);
    EXPECT_FALSE(now.sound);
    EXPECT_TRUE(now.textClean);
    EXPECT_EQ(now.scale, 4);
    EXPECT_TRUE(now.fullscreen);
    EXPECT_FALSE(now.pauseOnFocusLoss);
    EXPECT_FALSE(now.waitHint);
    EXPECT_FALSE(now.keepReplays);
    PortConfig written;
    std::vector<std::string> warnings;
    LoadConfig(path_, written, warnings);
    EXPECT_TRUE(written == now) << "every change written back";
    EXPECT_FALSE(SoundOn()) << "the sound turned off with its row";
    tap(kEsc);
    PortSetTitleMenu(false);
}

TEST_F(PortTest, APadsStartPausesOnlyWhileTheBallRolls) {
    EXPECT_EQ(PadStartButtonCode(), kScanSpace);
    PortSetPlaying(true);
    EXPECT_EQ(PadStartButtonCode(), PortKey(KeyAction::Pause));
    PortSetPlaying(false);
    EXPECT_EQ(PadStartButtonCode(), kScanSpace);
}

// A message goes by itself: a sleeping window wakes when it is due to.
TEST_F(PortTest, AMessageChangesThePictureWhenItGoes) {
    const uint64_t version = PortOverlayVersion();
    PortShowMessage("Sound off");
    EXPECT_NE(PortOverlayVersion(), version);
    EXPECT_EQ(PortOverlayChangesAt(PlatformNanos()), PlatformNanos() + 3000000000ull);
    ClockAdvanceVirtual(3000000000ull);
    EXPECT_EQ(PortOverlayChangesAt(PlatformNanos()), 0u);
}

}  // namespace

// The board's answer comes from the client's thread at any time; it is drawn
// over the table screen only, in its top right corner clear of the table,
// and never into the game's page.
TEST(PortBoardTest, TheBoardsAnswerShowsOverTheTableOnly) {
    static const auto font = [] {
        std::array<uint8_t, 256 * 8> f{};
        f.fill(0xFF);
        return f;
    }();
    PortSetOverlayFont(font.data());
    auto inkAt = [](int x, int y) {
        std::vector<uint32_t> p(320 * 240, 0xFF000000u);
        PortDrawOverlay(p, 320, 240);
        return p[static_cast<size_t>(y) * 320 + x] == 0xFFFFFFFFu;
    };
    // Under the table, on the line above the wait hint's: "Board: #12" is
    // one line from x = 4, its glyphs from y = 240 - 24.
    constexpr int kX = 8;
    constexpr int kY = 218;
    PortGameNews(GameNews::kStarted);
    BoardSetAnswer("Board: #12");
    EXPECT_FALSE(inkAt(kX, kY)) << "not during play";
    PortTableShown();
    EXPECT_TRUE(inkAt(kX, kY));
    EXPECT_FALSE(inkAt(kX, kY - 12)) << "one line";
    EXPECT_FALSE(inkAt(kX, 20)) << "the table's entries are left clear";
    EXPECT_FALSE(inkAt(kX, kY + 12)) << "the wait hint's line is left clear";
    // A sentence too long for a line wraps onto the lines above, within the
    // picture, as the other messages do.
    BoardSetAnswer("Not sent: the board did not answer. It will be sent next time.");
    EXPECT_TRUE(inkAt(kX, kY));
    EXPECT_TRUE(inkAt(kX, kY - 12));
    EXPECT_FALSE(inkAt(kX, kY - 24));
    EXPECT_FALSE(inkAt(319, kY));
    PortTableLeft();
    EXPECT_FALSE(inkAt(kX, kY));
    // A new game forgets the last answer.
    PortGameNews(GameNews::kStarted);
    PortTableShown();
    EXPECT_FALSE(inkAt(kX, kY));
    PortTableLeft();
    PortSetOverlayFont(nullptr);
}

// The answer comes from the client's thread while the game sleeps on the
// table screen until a key: it ends that sleep, so the window looks at the
// picture again at once instead of at the next key.
TEST(PortBoardTest, TheBoardsAnswerWakesAGameWaitingForAKey) {
    const auto before = std::chrono::steady_clock::now();
    std::thread client([] { BoardSetAnswer("Board: #7"); });
    KeysSleep(std::chrono::minutes(10));
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(10));
    EXPECT_EQ(BoardAnswer(), "Board: #7");
}
