// What the port adds around the game, played headless: the sounds a script
// causes, pause, PNG screenshots, the settings file and its key bindings,
// clean text.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "tests/support/scripts.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string& kOneScreen = kOneScreenStart;

RunOptions TestLevel(const std::string& level, std::vector<std::string> args = {}) {
    RunOptions options;
    options.binary = PLIMBO_TEST_LEVEL_BINARY;
    options.level = level;
    options.args = std::move(args);
    return options;
}

// The "sounds: ..." part of the --stats line, "" when there is none.
std::string Sounds(const RunResult& run) {
    const size_t at = run.errors.find("sounds:");
    if (at == std::string::npos)
        return "";
    return run.errors.substr(at, run.errors.find('\n', at) - at);
}

struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

Png ReadPng(const fs::path& path) {
    Png png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    image.format = PNG_FORMAT_BGRA;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
    if (png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr) == 0)
        ADD_FAILURE() << path << ": " << image.message;
    return png;
}

struct SoundCase {
    const char* what;
    const char* level;
    std::string script;
    std::vector<std::string> heard;   // "name count" pieces that must be there
    std::vector<std::string> silent;  // names that must not
    friend void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.what; }
};

class SoundsOfAGame : public ::testing::TestWithParam<SoundCase> {};

// Headless there is no sound, but every sound a script causes is counted.
TEST_P(SoundsOfAGame, AreCountedInTheStats) {
    const SoundCase& c = GetParam();
    GameFolder folder;
    const RunResult run = RunGame(folder, kOneScreen + c.script, TestLevel(c.level, {"--stats"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string sounds = Sounds(run);
    for (const std::string& piece : c.heard)
        EXPECT_NE(sounds.find(piece), std::string::npos) << piece << " in " << sounds;
    for (const std::string& name : c.silent)
        EXPECT_EQ(sounds.find(name), std::string::npos) << name << " in " << sounds;
}

INSTANTIATE_TEST_SUITE_P(
    Events, SoundsOfAGame,
    ::testing::Values(
        // Two jump boosts on the way, a full jump over ten blocks, the goal
        // and on to the bonus panel.
        SoundCase{
            "boosts_and_a_jump",
            "boosts",
            "tap Space\nwait 900\npress Up\nwait 400\nrelease Up\nwait 8000\n"
            "tap Space\nwait 4000\n",
            {"menu move 1", "menu choose 1", "jump 1", "jump boost 2", "goal 1", "bonus count"},
            {"time up", "block break"}},
        // Held against the wall long enough, Up breaks the block in front.
        SoundCase{"a_broken_block",
                  "wall",
                  "tap Space\nwait 600\npress Up\nwait 1300\nrelease Up\nwait 8000\n",
                  {"block break 1", "goal 1"},
                  {"jump", "time up"}},
        SoundCase{"left_alone", "wall", "tap Space\nwait 12000\n", {"time up 1"}, {"jump", "goal"}},
        // No sound and M pressed: still counted, as the events still happen.
        SoundCase{"muted", "wall", "tap M\ntap Space\nwait 12000\n", {"time up 1"}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// A pause of exactly 3 s: nothing moves meanwhile, "Paused" shows over the
// picture (not in the game's own page), and afterwards everything, the
// time running out included, happens exactly 3 s later than without it.
TEST(Pause, StopsEverythingForExactlyItsLength) {
    // The walled-in ball runs out of time between 10.5 s and 11.5 s.
    std::string straight = kOneScreen + "tap Space\nwait 5000\nscreenshot before.png\n";
    std::string paused = kOneScreen + "tap Space\nwait 5000\n" +
                         // P goes down at 5100 ms and up again at 8100 ms, and
                         // the script ends each tap 50 ms after the release.
                         "tap P\nscreenshot paused1.png\nscreenshot paused1.bmp\nwait 2850\n"
                         "screenshot paused2.png\nscreenshot paused2.bmp\ntap P\n";
    straight += "wait 5450\n";
    paused += "wait 5400\n";
    for (int i = 0; i < 60; ++i) {
        const std::string name = "at" + std::to_string(i) + ".png";
        straight += "screenshot " + name + "\nwait 20\n";
        paused += "screenshot " + name + "\nwait 20\n";
    }
    straight += "wait 3000\nscreenshot final.png\n";
    paused += "wait 3000\nscreenshot final.png\n";
    GameFolder a;
    GameFolder b;
    const RunResult ra = RunGame(a, straight, TestLevel("wall"));
    const RunResult rb = RunGame(b, paused, TestLevel("wall"));
    ASSERT_EQ(ra.status, 0) << ra.errors;
    ASSERT_EQ(rb.status, 0) << rb.errors;

    // Byte comparisons of whole pictures: a failure prints no bytes.
    EXPECT_TRUE(ReadBytes(b / "paused1.png") == ReadBytes(b / "paused2.png"));
    EXPECT_TRUE(ReadBytes(b / "paused1.bmp") == ReadBytes(b / "paused2.bmp"));
    // The overlay is in what is shown, never in the page the game drew.
    EXPECT_TRUE(ReadBytes(b / "paused1.png") != ReadBytes(a / "before.png"));
    const Png shown = ReadPng(b / "paused1.png");
    const Png plain = ReadPng(a / "before.png");
    ASSERT_EQ(shown.pixels.size(), plain.pixels.size());
    int changedOutsideTheMiddle = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const size_t i = static_cast<size_t>(y) * shown.width + x;
            const bool middle = x >= 100 && x < 220 && y >= 100 && y < 140;
            if (!middle && shown.pixels[i] != plain.pixels[i])
                ++changedOutsideTheMiddle;
        }
    }
    EXPECT_EQ(changedOutsideTheMiddle, 0);

    for (int i = 0; i < 60; ++i) {
        const std::string name = "at" + std::to_string(i) + ".png";
        EXPECT_TRUE(ReadBytes(a / name) == ReadBytes(b / name))
            << name << ", " << 10550 + 20 * i << " ms into play";
    }
    // The stretch compared holds the moment time runs out: it starts in
    // play and ends on the time-up picture, which then stays.
    const std::string timeUp = ReadBytes(a / "final.png");
    EXPECT_TRUE(ReadBytes(b / "final.png") == timeUp);
    EXPECT_TRUE(ReadBytes(a / "at0.png") != timeUp);
    EXPECT_TRUE(ReadBytes(a / "at59.png") == timeUp);
}

// What a PNG screenshot holds: the 320 x 240 view (the page's top left), or
// the whole page with --view full, pixel for pixel the page's colours.
TEST(PngScreenshot, HoldsTheViewOfThePage) {
    for (const bool full : {false, true}) {
        GameFolder folder;
        std::vector<std::string> args;
        if (full)
            args = {"--view", "full"};
        const RunResult run = RunGame(folder,
                                      kOneScreen +
                                          "tap Space\nwait 700\nscreenshot shot.png\n"
                                          "screenshot shot.bmp\n",
                                      TestLevel("boosts", args));
        ASSERT_EQ(run.status, 0) << run.errors;
        const Png png = ReadPng(folder / "shot.png");
        const Picture page = ReadPicture(folder / "shot.bmp");
        ASSERT_EQ(png.width, full ? 640 : 320);
        ASSERT_EQ(png.height, full ? 480 : 240);
        int mismatches = 0;
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                const uint32_t p = png.pixels[static_cast<size_t>(y) * png.width + x];
                const auto& q = page.At(x, y);
                const int dr = static_cast<int>((p >> 16) & 0xFF) - q[0];
                const int dg = static_cast<int>((p >> 8) & 0xFF) - q[1];
                const int db = static_cast<int>(p & 0xFF) - q[2];
                // Both widen the same 16-bit colours, perhaps rounding apart.
                if (std::abs(dr) > 8 || std::abs(dg) > 4 || std::abs(db) > 8)
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << (full ? "full" : "view");
    }
}

TEST(PngScreenshot, OtherNamesAreRefusedWhenTheScriptIsRead) {
    GameFolder folder;
    const RunResult run = RunGame(folder, "wait 100\nscreenshot shot.jpg\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("line 2"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(folder / "shot.jpg"));
}

// The settings file: bound keys play the game, bad lines warn and change
// nothing else, and the mute key writes the file back.
TEST(Settings, BindingsPlayTheGame) {
    GameFolder folder;
    WriteBytes(folder / "my.ini", "[keys]\njump = Space\nstart = S\nmenu_down = J\n");
    // Start with S, break the wall with Space held.
    const RunResult run = RunGame(folder,
                                  "wait 100\ntap J\ntap Enter\nwait 200\ntap S\nwait 600\n"
                                  "press Space\nwait 1300\nrelease Space\nwait 8000\n",
                                  TestLevel("wall", {"--config", "my.ini", "--stats"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(Sounds(run).find("block break 1"), std::string::npos) << run.errors;
    EXPECT_NE(Sounds(run).find("goal 1"), std::string::npos) << run.errors;
}

TEST(Settings, BadLinesWarnAndTheGameStillStarts) {
    GameFolder folder;
    WriteBytes(folder / "my.ini", "[window]\nscale = huge\n[keys]\nmute = Space\nmenu_down = J\n");
    const RunResult run =
        RunGame(folder, "wait 100\ntap J\ntap Enter\nwait 200\ntap Space\nwait 12000\n",
                TestLevel("wall", {"--config", "my.ini", "--stats"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("my.ini:2: [window] scale = \"huge\" is not a number from 1 to 16; "
                              "using 3"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("my.ini:4: [keys] mute = Space is taken by start; using M"),
              std::string::npos)
        << run.errors;
    // The good line still counts: J moved the marker to One Screen.
    EXPECT_NE(Sounds(run).find("time up 1"), std::string::npos) << run.errors;
    // Reading never rewrites the file.
    EXPECT_EQ(ReadBytes(folder / "my.ini"),
              "[window]\nscale = huge\n[keys]\nmute = Space\nmenu_down = J\n");
}

TEST(Settings, TheMuteKeyIsWrittenBack) {
    GameFolder folder;
    WriteBytes(folder / "my.ini", "[sound]\nvolume = 40\n");
    RunOptions options;
    options.args = {"--config", "my.ini"};
    const RunResult run = RunGame(folder, "wait 100\ntap M\nwait 100\n", options);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string text = ReadBytes(folder / "my.ini");
    EXPECT_NE(text.find("enabled = no"), std::string::npos) << text;
    EXPECT_NE(text.find("volume = 40"), std::string::npos) << text;
}

// Clean text keeps every glyph within its 10-pixel line; the game's own
// 8 x 16 glyphs reach into the next.
TEST(CleanText, KeepsTheMenuLinesApart) {
    for (const bool clean : {false, true}) {
        GameFolder folder;
        RunOptions options;
        if (clean)
            options.args = {"--text", "clean"};
        const RunResult run = RunGame(folder, "wait 100\nscreenshot menu.bmp\n", options);
        ASSERT_EQ(run.status, 0) << run.errors;
        const Picture menu = ReadPicture(folder / "menu.bmp");
        // The menu's lines start at multiples of 10; count ink below the
        // eighth row of each.
        int spilled = 0;
        int ink = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 320; ++x) {
                const auto& p = menu.At(x, y);
                if (p[0] + p[1] + p[2] == 0)
                    continue;
                ++ink;
                if (y % 10 >= 8)
                    ++spilled;
            }
        }
        EXPECT_GT(ink, 500);
        if (clean) {
            EXPECT_EQ(spilled, 0);
        } else {
            EXPECT_GT(spilled, 0);
        }
    }
}

}  // namespace

namespace {

// Pixels of b's bottom right corner, where the hint goes, that differ from a.
int CornerChanges(const Png& a, const Png& b) {
    int changed = 0;
    for (int y = a.height - 16; y < a.height; ++y) {
        for (int x = a.width - 150; x < a.width; ++x) {
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (a.pixels[i] != b.pixels[i])
                ++changed;
        }
    }
    return changed;
}

// On the start frame, which waits for Space: nothing for 5 s, then the hint
// (unless the settings turn it off); a key press starts the 5 s again. The
// page itself never changes.
TEST(WaitHint, ComesAfterFiveQuietSecondsWhereSpaceIsAwaited) {
    for (const bool allowed : {true, false}) {
        GameFolder folder;
        WriteBytes(folder / "my.ini", allowed ? "" : "[game]\nwait_hint = no\n");
        // The start frame is up about 250 ms into the script.
        const std::string script = kOneScreen +
                                   "wait 4400\nscreenshot early.png\nscreenshot early.bmp\n"
                                   "wait 700\nscreenshot late.png\nscreenshot late.bmp\n"
                                   "tap Left\nwait 1000\nscreenshot pressed.png\n";
        const RunResult run = RunGame(folder, script, TestLevel("wall", {"--config", "my.ini"}));
        ASSERT_EQ(run.status, 0) << run.errors;
        // The page is the same throughout: what changes is drawn over it.
        EXPECT_TRUE(ReadBytes(folder / "early.bmp") == ReadBytes(folder / "late.bmp"));
        const Png early = ReadPng(folder / "early.png");
        EXPECT_EQ(CornerChanges(early, ReadPng(folder / "late.png")) > 100, allowed);
        EXPECT_TRUE(ReadBytes(folder / "pressed.png") == ReadBytes(folder / "early.png"));
    }
}

}  // namespace

namespace {

// The mute key while paused says so under the play area, as it does in
// play: paused, nothing else would show that it acted.
TEST(MuteKey, SaysSoWhilePaused) {
    const std::string paused = kOneScreen + "tap Space\nwait 400\ntap P\nwait 100\n";
    GameFolder muted;
    GameFolder still;
    const RunResult rm =
        RunGame(muted, paused + "tap M\nwait 100\nscreenshot s.png\n", TestLevel("floor"));
    const RunResult rs =
        RunGame(still, paused + "wait 100\nscreenshot s.png\n", TestLevel("floor"));
    ASSERT_EQ(rm.status, 0) << rm.errors;
    ASSERT_EQ(rs.status, 0) << rs.errors;
    const Png a = ReadPng(muted / "s.png");
    const Png b = ReadPng(still / "s.png");
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    int above = 0;
    int under = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (a.pixels[i] != b.pixels[i])
                ++(y < 210 ? above : under);
        }
    }
    EXPECT_EQ(above, 0) << "the paused picture stays as it was";
    EXPECT_GT(under, 100) << "the message under the play area";
}

// A bad line of the settings file still warns on standard error, and the
// first one shows on the title menu for a few seconds, under the menu.
TEST(SettingsWarning, ShowsOnTheTitleMenuForAFewSeconds) {
    const std::string script = "wait 300\nscreenshot menu.png\nwait 8000\nscreenshot later.png\n";
    GameFolder bad;
    GameFolder good;
    WriteBytes(bad / "p.ini", "[sound]\n\nvolume = 150\n");
    WriteBytes(good / "p.ini", "[sound]\n\nvolume = 70\n");
    const RunResult rb = RunGame(bad, script, TestLevel("floor", {"--config", "p.ini"}));
    const RunResult rg = RunGame(good, script, TestLevel("floor", {"--config", "p.ini"}));
    ASSERT_EQ(rb.status, 0) << rb.errors;
    ASSERT_EQ(rg.status, 0) << rg.errors;
    EXPECT_NE(rb.errors.find("p.ini:3: [sound] volume"), std::string::npos) << rb.errors;
    const Png shown = ReadPng(bad / "menu.png");
    const Png plain = ReadPng(good / "menu.png");
    ASSERT_EQ(shown.pixels.size(), plain.pixels.size());
    int above = 0;
    int under = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const size_t i = static_cast<size_t>(y) * shown.width + x;
            if (shown.pixels[i] != plain.pixels[i])
                ++(y < 210 ? above : under);
        }
    }
    EXPECT_EQ(above, 0);
    EXPECT_GT(under, 100);
    EXPECT_TRUE(ReadBytes(bad / "later.png") == ReadBytes(good / "later.png"));
}

}  // namespace

namespace {

// The options screen by keys alone: the volume down twice, jump on W, and
// menu_up onto menu_down's key, which is refused (Esc then leaves the
// prompt, a second Esc the screen). The file follows, and the game that
// comes next jumps on W.
TEST(OptionsScreen, ChangesTheSettingsFileAndTheKeysThatPlay) {
    std::string script = "wait 100\ntap O\nwait 50\ntap Left\ntap Left\n";
    for (int k = 0; k < 9; ++k)
        script += "tap Down\n";
    script += "tap Enter\ntap W\n";
    for (int k = 0; k < 4; ++k)
        script += "tap Down\n";
    script += "tap Enter\ntap Down\nwait 50\nscreenshot options.png\ntap Esc\ntap Esc\nwait 100\n";
    const std::string play = kOneScreen + "tap Space\nwait 400\npress W\nwait 300\nrelease W\n";
    GameFolder folder;
    WriteBytes(folder / "p.ini", "# mine\n[sound]\nvolume = 70\n");
    const RunResult run = RunGame(folder, script + play + "wait 300\n",
                                  TestLevel("floor", {"--config", "p.ini", "--stats"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string ini = ReadBytes(folder / "p.ini");
    EXPECT_EQ(ini.rfind("# mine\n[sound]\nvolume = 50\n", 0), 0u) << ini;
    EXPECT_NE(ini.find("jump = W"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("menu_up"), std::string::npos) << ini;
    EXPECT_NE(Sounds(run).find("jump"), std::string::npos) << run.errors;
    // Drawn over the picture: the page under it is the title menu as ever.
    EXPECT_FALSE(ReadBytes(folder / "options.png").empty());

    // Without the screen, W is no jump.
    GameFolder plain;
    const RunResult without = RunGame(plain, play + "wait 300\n", TestLevel("floor", {"--stats"}));
    ASSERT_EQ(without.status, 0) << without.errors;
    EXPECT_EQ(Sounds(without).find("jump"), std::string::npos) << without.errors;
}

// The text setting changed on the options screen shows at once: the title
// menu beneath is drawn again in the 8 x 8 set, the same page a start with
// --text clean draws, and the game after it plays in that set too.
TEST(OptionsScreen, TheTextSettingAppliesAtOnce) {
    const std::string toggle = "wait 100\ntap O\nwait 50\ntap Down\ntap Down\ntap Enter\ntap Esc\n";
    // The same keys at the same moments, the text left alone.
    const std::string visit = "wait 100\ntap O\nwait 50\ntap Down\ntap Down\ntap Down\ntap Esc\n";
    const std::string look = "wait 100\nscreenshot menu.bmp\n" + kOneScreen +
                             "tap Space\nwait 300\nscreenshot play.bmp\n";
    GameFolder changed;
    GameFolder clean;
    GameFolder plain;
    WriteBytes(changed / "p.ini", "");
    const RunResult rc = RunGame(changed, toggle + look, TestLevel("floor", {"--config", "p.ini"}));
    const RunResult rl = RunGame(clean, visit + look, TestLevel("floor", {"--text", "clean"}));
    const RunResult rp = RunGame(plain, visit + look, TestLevel("floor"));
    ASSERT_EQ(rc.status, 0) << rc.errors;
    ASSERT_EQ(rl.status, 0) << rl.errors;
    ASSERT_EQ(rp.status, 0) << rp.errors;
    EXPECT_NE(ReadBytes(changed / "p.ini").find("text = clean"), std::string::npos);
    EXPECT_TRUE(ReadBytes(clean / "menu.bmp") != ReadBytes(plain / "menu.bmp"));
    EXPECT_TRUE(ReadBytes(changed / "menu.bmp") == ReadBytes(clean / "menu.bmp"));
    EXPECT_TRUE(ReadBytes(changed / "play.bmp") == ReadBytes(clean / "play.bmp"));
}

// A key bound on the options screen moves the title menu's marker at once,
// with the menu never left: menu_down on S, the screen closed, S pressed.
// The menu beneath shows its marker on One Screen, as Down puts it there in
// a game whose keys were never changed, and Down moves nothing any more.
TEST(OptionsScreen, TheTitleMenuTakesAKeyBoundOverItAtOnce) {
    std::string bind = "wait 100\ntap O\nwait 50\n";
    for (int k = 0; k < 14; ++k)
        bind += "tap Down\n";
    bind += "tap Enter\ntap S\ntap Esc\nwait 50\n";
    const std::string look = "wait 50\nscreenshot menu.bmp\n";
    RunOptions own;
    own.args = {"--config", "p.ini"};
    GameFolder rebound;
    GameFolder stale;
    GameFolder plain;
    WriteBytes(rebound / "p.ini", "");
    WriteBytes(stale / "p.ini", "");
    const RunResult rr = RunGame(rebound, bind + "tap S\n" + look, own);
    const RunResult rs = RunGame(stale, bind + "tap Down\n" + look, own);
    const RunResult rp = RunGame(plain, "wait 100\ntap Down\n" + look);
    ASSERT_EQ(rr.status, 0) << rr.errors;
    ASSERT_EQ(rs.status, 0) << rs.errors;
    ASSERT_EQ(rp.status, 0) << rp.errors;
    EXPECT_NE(ReadBytes(rebound / "p.ini").find("menu_down = S"), std::string::npos)
        << ReadBytes(rebound / "p.ini");
    EXPECT_TRUE(ReadBytes(rebound / "menu.bmp") == ReadBytes(plain / "menu.bmp"));
    EXPECT_TRUE(ReadBytes(stale / "menu.bmp") != ReadBytes(plain / "menu.bmp"));
}

}  // namespace
