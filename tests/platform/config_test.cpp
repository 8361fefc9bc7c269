// The port's settings file: round trips, bad lines, key bindings, the file.
#include "port/settings/config.h"

#include "port/settings/config_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Turns an action into the index of its binding in PortConfig::keys. The pairwise check further
// down casts every index below kKeyActionCount back to a KeyAction, so both directions rely on the
// actions being numbered from 0 without gaps.
constexpr size_t Key(KeyAction a) {
    return static_cast<size_t>(a);
}

// The name handed to the parser opens each warning, which is why the expected texts below start
// with "plimbo.ini:2:" and not with a path. Callers pass a fresh vector, so that a count of
// warnings belongs to one parse.
PortConfig Parse(const std::string& text, std::vector<std::string>& warnings) {
    return ParseConfig(text, "plimbo.ini", warnings);
}

// Formats a whole configuration to text, parses that text and compares the two with ==, once for
// the defaults and once with many settings changed. A setting that the writer forgets or the
// reader does not know shows up as a difference.
TEST(Config, EveryValueSurvivesWritingAndReading) {
    // A setting lost on the way comes back as its default, so a loss is noticed only where the
    // value here differs from that default: scale 5 against 3, volume 0 against 70. A new setting
    // needs a line here with a value that is not its default.
    PortConfig changed;
    changed.scale = 5;
    changed.windowWidth = 1111;
    changed.windowHeight = 777;
    changed.fullscreen = true;
    changed.viewFull = true;
    changed.vsync = false;
    changed.sound = false;
    changed.volume = 0;
    changed.pauseOnFocusLoss = false;
    changed.textClean = true;
    changed.waitHint = false;
    changed.howToPlay = true;
    changed.keepReplays = false;
    // Both values must pass the reader's own checks, or it would warn and use none: an http or
    // https address, and a name of one to eight letters with a capital first and small ones after
    // it.
    changed.board = "https://board.example/plimbo/";
    changed.boardName = "Al";
    changed.keys[Key(KeyAction::Jump)] = 0x39;  // Space
    // Up and Down trade places. Taken one at a time, either binding would clash with the default
    // of the other, so the reader has to judge the two lines together for this to survive.
    changed.keys[Key(KeyAction::MenuUp)] = 0x50;
    changed.keys[Key(KeyAction::MenuDown)] = 0x48;
    changed.keys[Key(KeyAction::Mute)] = 0x44;  // F10
    for (const PortConfig& config : {PortConfig{}, changed}) {
        std::vector<std::string> warnings;
        EXPECT_EQ(Parse(FormatConfig(config), warnings), config) << FormatConfig(config);
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty vector.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

// One text mixes the liberties a hand-written file takes: CRLF and LF endings, capitals in
// section, setting and value names, blanks around a value, an inline comment and a colon in place
// of the equals sign. None of them may cost a warning.
TEST(Config, ReadsWhatAPersonWouldWrite) {
    std::vector<std::string> warnings;
    const PortConfig c = Parse(
        "; my settings\r\n"
        "[Window]\r\n"
        "  Scale=2   \r\n"
        "fullscreen = ON ; inline comment\r\n"
        "size = 1000X800\r\n"
        "[sound]\n"
        "volume: 35\n"
        "[keys]\n"
        "jump = space\n",
        warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(c.scale, 2);
    EXPECT_TRUE(c.fullscreen);
    // The capital X separates the two numbers just as a small one does: 1000X800 gives width 1000
    // and height 800.
    EXPECT_EQ(c.windowWidth, 1000);
    EXPECT_EQ(c.windowHeight, 800);
    EXPECT_EQ(c.volume, 35);
    // Bindings are kept as key codes, not names, so "space" in small letters has to arrive as
    // 0x39.
    EXPECT_EQ(c.keys[Key(KeyAction::Jump)], 0x39);
}

// Each bad line warns with the file, its line and what is used instead; the
// setting keeps its value and the lines around it still count.
TEST(Config, BadLinesWarnAndKeepTheDefault) {
    struct Case {
        std::string line;
        // A part of the message that must occur in it, not the whole. Some cases give it from the
        // file name on to fix the line number, others only the reason or the value used instead.
        std::string warning;
    };
    const Case cases[] = {
        {"[window]\nscale = 0",
         "plimbo.ini:2: [window] scale = \"0\" is not a number from 1 to 16; using 3"},
        {"[window]\nscale = 3x", "plimbo.ini:2: [window] scale = \"3x\" is not a number"},
        {"[window]\nsize = 100x100",
         "plimbo.ini:2: [window] size = \"100x100\" is not WIDTHxHEIGHT"},
        {"[window]\nsize = 1280", "using the scale"},
        {"[window]\nfullscreen = maybe",
         "plimbo.ini:2: [window] fullscreen = \"maybe\" is not yes or no; using no"},
        {"[window]\nview = wide", "is not play or full; using play"},
        {"[sound]\nvolume = 101", "is not a number from 0 to 100; using 70"},
        {"[sound]\nvolume = -5", "is not a number from 0 to 100; using 70"},
        {"[game]\ntext = pretty", "is not original or clean; using original"},
        {"[game]\nboard = file:///etc/passwd",
         "is not a board's address (not an http:// or https:// address); using none"},
        // Only a name the tables take: a board refuses any other.
        {"[game]\nboard_name = al",
         "is not a name as the tables take it (the first letter a "
         "capital); using none"},
        {"[game]\nboard_name = Averylongname", "(one to eight letters)"},
        {"[game]\nboard_name = Al B", "(the letters after the first small ones)"},
        {"[keys]\njump = Hyper",
         "plimbo.ini:2: [keys] jump = \"Hyper\" is not a key name; using Up"},
        {"[keys]\npause = F11", "plimbo.ini:2: [keys] pause = F11 is taken by fullscreen; using P"},
        {"[keys]\nscreenshot = f11", "screenshot = f11 is taken by fullscreen; using F12"},
        {"[keys]\nfly = Up", "plimbo.ini:2: unknown setting [keys] fly; line ignored"},
        {"[colour]\nred = 1", "plimbo.ini:2: unknown section [colour]"},
        {"[window]\njust some words", "plimbo.ini:2: not a setting (NAME = VALUE)"},
        {"[window", "plimbo.ini:1: not a setting"},
        {"[window]\nscale = " + std::string(300, '9'), "plimbo.ini:2: line too long"},
        {std::string("[window]\nscale = 2") + '\0' + "x",
         "plimbo.ini:2: line too long or not text"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        // A good section follows the bad line, so volume 12 shows that parsing went on. After the
        // unclosed header it also shows that the next header is still recognised.
        const PortConfig config = Parse(c.line + "\n[sound]\nvolume = 12\n", warnings);
        // Exactly one warning: a bad line must not set off a second one on the lines after it. It
        // is an ASSERT because warnings[0] is read next.
        ASSERT_EQ(warnings.size(), 1u) << c.line;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        // Defaults plus volume 12. Comparing the whole configuration also catches a bad line that
        // spilled into some other setting.
        PortConfig expected;
        expected.volume = 12;
        EXPECT_EQ(config, expected) << c.line;
    }
}

// A warning over the picture has two lines of 39 columns: the file's line,
// the setting and its bad value on the first, whole or shortened in its
// middle, so a long value never pushes itself out of sight.
TEST(Config, AWarningOnScreenKeepsTheBadValue) {
    struct Case {
        std::string file;
        // How the screen text must begin; what follows it is not checked.
        std::string shown;
    };
    const Case cases[] = {
        {"[window]\nscale = 3x",
         "plimbo.ini line 2: scale = \"3x\"\nis not a number from 1 to 16; using 3"},
        {"[window]\nscale = twenty-three-and-a-half",
         "plimbo.ini line 2: scale = \"twen...alf\"\nis not a number from 1 to 16; using 3"},
        {"[game]\nboard = ftp://a-very-long-host-name.example.org/plimbo",
         "plimbo.ini line 2: board = \"ftp:...mbo\"\nis not a board's address"},
        {"[window]\nsharpness = 3", "plimbo.ini line 2: unknown setting [window] sharpness"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        ParseConfig(c.file, "/home/a/.config/plimbo/plimbo.ini", warnings);
        ASSERT_FALSE(warnings.empty()) << c.file;
        const std::string shown =
            WarningOnScreen(warnings.front(), "/home/a/.config/plimbo/plimbo.ini");
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
        if (c.shown.find('"') != std::string::npos) {
            // The position of the line break equals the length of the first line, so at most 39
            // means it fits. A text with no break at all fails too, since npos is far larger.
            EXPECT_LE(shown.find('\n'), 39u) << shown;
        }
    }
    // A message that does not start with the settings file's path has no line or value to pick out
    // and passes through unchanged.
    EXPECT_EQ(WarningOnScreen("cannot read x: denied", "/a/plimbo.ini"), "cannot read x: denied");
}

// The three bytes stand directly before the first header. Were they taken as part of that line,
// "[sound]" would not be recognised as a section and the volume below it would be lost.
TEST(Config, AByteOrderMarkIsNoLine) {
    std::vector<std::string> warnings;
    const PortConfig c = Parse("\xEF\xBB\xBF[sound]\r\nvolume = 12\r\n", warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(c.volume, 12);
}

// Each case gives the binding lines, one action to look at and the key code it must end up with. A
// refused binding falls back to that action's default, and the warning names the action that holds
// the key.
TEST(Config, BindingsThatShareAScreenAreRefused) {
    struct Case {
        std::string keys;
        KeyAction action;
        uint8_t expected;
        std::string warning;  // "" for none
    };
    const Case cases[] = {
        // During play Space does nothing else.
        {"jump = Space", KeyAction::Jump, 0x39, ""},
        // Both at once: the pair swaps, with no step in between colliding.
        {"menu_up = Down\nmenu_down = Up", KeyAction::MenuUp, 0x50, ""},
        {"menu_down = Up", KeyAction::MenuDown, 0x50,
         "plimbo.ini:2: [keys] menu_down = Up is taken by menu_up; using Down"},
        {"mute = Space", KeyAction::Mute, 0x32, "mute = Space is taken by start; using M"},
        {"pause = Up", KeyAction::Pause, 0x19, "pause = Up is taken by jump; using P"},
        // Of two lines that clash, the later one gives way.
        {"pause = K\nmute = K", KeyAction::Pause, 0x25,
         "plimbo.ini:3: [keys] mute = K is taken by pause"},
        // Start and menu moves never meet on one screen.
        {"menu_up = Space", KeyAction::MenuUp, 0x39, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const PortConfig config = Parse("[keys]\n" + c.keys + "\n", warnings);
        EXPECT_EQ(config.keys[Key(c.action)], c.expected) << c.keys;
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.keys << ": " << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.keys;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
        // Whatever the file asked, no screen is left with a shared key.
        for (size_t a = 0; a < kKeyActionCount; ++a) {
            // Starting at a + 1 visits each pair once and never compares an action with itself.
            for (size_t b = a + 1; b < kKeyActionCount; ++b) {
                // Actions that never meet on one screen may share a key, as start and menu_up do
                // with Space in the last case, so the check is limited to pairs that do meet.
                if (ActionsShareScreen(static_cast<KeyAction>(a), static_cast<KeyAction>(b))) {
                    EXPECT_NE(config.keys[a], config.keys[b]) << c.keys;
                }
            }
        }
    }
}

// Gives each test an empty folder of its own and removes it afterwards. Several tests count the
// entries of a folder to prove that no temporary file stayed behind, so nothing else may be in it.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart, and the test name keeps tests
        // within one run apart.
        root_ = fs::temp_directory_path() /
                ("plimbo-config-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut off never reached TearDown, and process ids come round again, so a
        // folder of this name may already exist with old files in it.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// Neither "a" nor "plimbo" exists yet, so saving has to create both folders before it can write
// the file.
TEST_F(ConfigFile, SavedIntoMissingFoldersAndReadBack) {
    const std::string path = (root_ / "a" / "plimbo" / "plimbo.ini").string();
    PortConfig config;
    config.fullscreen = true;
    config.sound = false;
    std::string error;
    ASSERT_TRUE(SaveConfig(path, config, error)) << error;
    // Starts from the defaults, which differ from the saved settings in fullscreen and sound, so
    // the comparison holds only if loading really filled it in.
    PortConfig read;
    std::vector<std::string> warnings;
    LoadConfig(path, read, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read, config);
    // Only the file itself is left: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "a" / "plimbo"), {}), 1);
}

// A missing file is the normal state of a first run and gives no warning. Something that exists
// but is not a readable file gives one warning, and the defaults stay.
TEST_F(ConfigFile, MissingIsSilentUnreadableWarns) {
    PortConfig config;
    std::vector<std::string> warnings;
    LoadConfig((root_ / "none.ini").string(), config, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(config, PortConfig{});

    // A folder or a FIFO where the file should be: warned, never waited on.
    fs::create_directories(root_ / "dir.ini");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A loader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((root_ / "fifo.ini").c_str(), 0600), 0);
    for (const char* name : {"dir.ini", "fifo.ini"}) {
        // The vector is shared by both names, so without this the count checked below would
        // include the previous file's warning.
        warnings.clear();
        LoadConfig((root_ / name).string(), config, warnings);
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_NE(warnings[0].find("using the defaults"), std::string::npos) << warnings[0];
        EXPECT_EQ(config, PortConfig{});
    }
}

TEST_F(ConfigFile, SaveReportsAFolderItCannotMake) {
    // A plain file stands where a folder is needed, which fails whatever rights the test runs
    // with; a folder made read-only would not stop root. The unnamed stream closes at the end of
    // the statement, so the file is complete before the save is tried.
    std::ofstream(root_ / "file") << "x";
    std::string error;
    EXPECT_FALSE(SaveConfig((root_ / "file" / "plimbo.ini").string(), PortConfig{}, error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
}

// A write-back changes the lines of the settings that changed and keeps
// every other byte a person put in the file.
TEST(ConfigWriteBack, ChangesOnlyTheChangedLines) {
    // Both texts are whole files and are compared byte for byte, so line endings, blanks and
    // comments count as much as the values do.
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::string kept =
        "; my own notes\r\n"
        "[window]   ; the window\r\n"
        "scale = 2\r\n"
        "\r\n"
        "  fullscreen=no    ; F11 toggles it\r\n"
        "shader_hint = soft\r\n"
        "[future]\r\n"
        "shader = crt\r\n";
    // In the first case the new value is one character longer, yet the blanks before its comment
    // stay as they were. A missing setting goes right after the last setting of its section, ahead
    // of a comment that leads to the next one. In the last case the line has 17 + 182 = 199
    // characters, and "yes" for "no" would make it 200, so a second line is added instead.
    const Case cases[] = {
        {"value in place, CRLF, comments, unknown key and section", kept,
         "; my own notes\r\n"
         "[window]   ; the window\r\n"
         "scale = 2\r\n"
         "\r\n"
         "  fullscreen=yes    ; F11 toggles it\r\n"
         "shader_hint = soft\r\n"
         "[future]\r\n"
         "shader = crt\r\n"},
        {"the line that counts is the last", "[window]\nfullscreen = no\nfullscreen = no\n",
         "[window]\nfullscreen = no\nfullscreen = yes\n"},
        {"missing key goes to the end of its section",
         "[WINDOW]\nscale = 2\n; about sound\n[sound]\nvolume = 5\n",
         "[WINDOW]\nscale = 2\nfullscreen = yes\n; about sound\n[sound]\nvolume = 5\n"},
        {"missing section goes to the end", "# nothing but a comment",
         "# nothing but a comment\n\n[window]\nfullscreen = yes\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[window]\r\nfullscreen = off\r\n",
         "\xEF\xBB\xBF[window]\r\nfullscreen = yes\r\n"},
        {"a setting of another section is not this one", "[sound]\nfullscreen = no\n",
         "[sound]\nfullscreen = no\n\n[window]\nfullscreen = yes\n"},
        // Blanks inside the brackets make another section, as the reader has it.
        {"[ window ] is not [window]", "[ window ]\nfullscreen = no\n",
         "[ window ]\nfullscreen = no\n\n[window]\nfullscreen = yes\n"},
        // A line the reader would drop as too long with the new value keeps
        // its old one, and the setting gets a line after it.
        {"too long with the new value",
         "[window]\nfullscreen = no ;" + std::string(182, 'x') + "\n",
         "[window]\nfullscreen = no ;" + std::string(182, 'x') + "\nfullscreen = yes\n"},
    };
    const fs::path root = fs::temp_directory_path() / ("plimbo-edit-" + std::to_string(getpid()));
    fs::create_directories(root);
    // The settings as first read and as they are now. Only where the two differ may the file
    // change: both hold scale 3 here while the first case's file says 2, and that 2 must stay.
    PortConfig was;
    PortConfig now;
    now.fullscreen = true;
    for (const Case& c : cases) {
        const std::string path = (root / "plimbo.ini").string();
        // Opening for output empties the file, so each case starts from its own text although they
        // share one path.
        std::ofstream(path, std::ios::binary) << c.before;
        std::string error;
        EXPECT_EQ(SaveConfigChanges(path, was, now, error), ConfigSaved::kSaved) << error;
        std::ifstream in(path, std::ios::binary);
        // The empty braces stand for a default-made iterator, which marks the end of the stream,
        // so the entire file is read.
        const std::string after{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(after, c.after) << c.what;
        std::vector<std::string> warnings;
        // Reading the result back proves that the right line was changed. With the setting given
        // twice the last one counts, so a change to the first alone would still read as no.
        EXPECT_TRUE(ParseConfig(after, "x", warnings).fullscreen) << c.what;
    }
    fs::remove_all(root);
}

TEST_F(ConfigFile, WriteBackNeverReplacesAFileItCouldNotRead) {
    // Too large to be read (72 KB of comments with a binding in it), a
    // folder, a FIFO: each stays as it was.
    std::string big;
    // Stops at the first length of at least 73728 bytes. The binding is added after that, at the
    // very end, where a write-back made from only the first part of the file would lose it.
    while (big.size() < 72 * 1024)
        big += "; a long comment about the settings, over and over again\n";
    big += "[keys]\njump = W\n";
    std::ofstream(root_ / "big.ini", std::ios::binary) << big;
    fs::create_directories(root_ / "dir.ini");
    ASSERT_EQ(mkfifo((root_ / "fifo.ini").c_str(), 0600), 0);
    PortConfig now;
    now.fullscreen = true;
    for (const char* name : {"big.ini", "dir.ini", "fifo.ini"}) {
        std::string error;
        EXPECT_EQ(SaveConfigChanges((root_ / name).string(), PortConfig{}, now, error),
                  ConfigSaved::kRefused)
            << name;
        EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
    }
    std::ifstream in(root_ / "big.ini", std::ios::binary);
    // The whole text is compared, so a file cut short or written anew from the settings alone
    // would both be noticed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), big);
    EXPECT_TRUE(fs::is_directory(root_ / "dir.ini"));
    EXPECT_TRUE(fs::is_fifo(root_ / "fifo.ini"));
    // The three entries made above and nothing more: a refused save leaves no temporary file
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 3);
}

// The player's settings as a link to a dotfile kept elsewhere: the dotfile
// gets the change and the link stays a link.
TEST_F(ConfigFile, WriteBackFollowsALink) {
    fs::create_directories(root_ / "dotfiles");
    std::ofstream(root_ / "dotfiles" / "plimbo.ini") << "[sound]\nenabled = yes\n";
    fs::create_directories(root_ / "config");
    // A relative link is resolved from the folder the link is in, so "../dotfiles" leads from
    // config/ to the folder beside it.
    fs::create_symlink("../dotfiles/plimbo.ini", root_ / "config" / "plimbo.ini");
    PortConfig now;
    now.sound = false;
    std::string error;
    ASSERT_EQ(
        SaveConfigChanges((root_ / "config" / "plimbo.ini").string(), PortConfig{}, now, error),
        ConfigSaved::kSaved)
        << error;
    // Renaming a new file over the given path would put a plain file in place of the link and
    // leave the dotfile with its old text, so the save has to work on the link's target.
    EXPECT_TRUE(fs::is_symlink(root_ / "config" / "plimbo.ini"));
    std::ifstream in(root_ / "dotfiles" / "plimbo.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[sound]\nenabled = no\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "dotfiles"), {}), 1);
}

// Only this run's changes go in: a setting the player edited in the file
// meanwhile stays as the player left it.
TEST_F(ConfigFile, WriteBackKeepsEditsMadeMeanwhile) {
    const std::string path = (root_ / "plimbo.ini").string();
    std::ofstream(path) << "[sound]\nvolume = 20\n";
    PortConfig was;
    // Both was and now hold 70 while the file says 20. As the two agree, volume is no change of
    // this run and the 20 stays; writing out all of now would bring the 70 back.
    was.volume = 70;  // as it was read when the game started
    PortConfig now = was;
    now.fullscreen = true;
    std::string error;
    ASSERT_EQ(SaveConfigChanges(path, was, now, error), ConfigSaved::kSaved) << error;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[sound]\nvolume = 20\n\n[window]\nfullscreen = yes\n");
}

TEST(ConfigPath, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string expected;
    };
    // A relative XDG_CONFIG_HOME is treated as if it were unset, and HOME is used instead. With
    // neither variable there is no place for the file, and the path is empty.
    const Case cases[] = {
        {"/x/conf", "/home/p", "/x/conf/plimbo/plimbo.ini"},
        {nullptr, "/home/p", "/home/p/.config/plimbo/plimbo.ini"},
        {"relative", "/home/p", "/home/p/.config/plimbo/plimbo.ini"},
        {nullptr, nullptr, ""},
    };
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied before the loop, since setenv and unsetenv may invalidate the memory getenv pointed
    // to. The old pointers serve afterwards only to tell an unset variable from an empty one.
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    for (const Case& c : cases) {
        c.xdg != nullptr ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(ConfigPath(), c.expected);
    }
    // Puts the environment back, because later tests in the same process would otherwise run with
    // the last case's settings.
    oldXdg != nullptr ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1)
                      : unsetenv("XDG_CONFIG_HOME");
    oldHome != nullptr ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace

// The sample in the README is what players copy: every line of it must be
// taken as written, with no warning.
TEST(Config, TheReadmeSampleReadsWithoutAWarning) {
    std::ifstream readme(std::string(PLIMBO_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "no README.md";
    std::string line;
    std::string sample;
    // True between the opening and closing fence. Only the first ini block is collected, as the
    // loop ends at its closing fence, and both fences must match the entire line.
    bool inside = false;
    while (std::getline(readme, line)) {
        if (!inside && line == "```ini") {
            inside = true;
        } else if (inside && line == "```") {
            break;
        } else if (inside) {
            sample += line + "\n";
        }
    }
    // An empty sample would parse without a warning, so the check after it would prove nothing.
    ASSERT_FALSE(sample.empty()) << "no ```ini sample in README.md";
    std::vector<std::string> warnings;
    const PortConfig c = Parse(sample, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The one value of it that is not a default.
    EXPECT_EQ(c.windowWidth, 1280);
    EXPECT_EQ(c.windowHeight, 960);
}
