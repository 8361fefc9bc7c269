// Setting up a per-user game folder from an installed copy.
#include "port/game_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Gives the file's bytes unchanged, CRLF included. A file that cannot be opened gives an empty
// string, just as an empty file does, so a test that depends on the content must check for that.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders as needed and replaces any earlier content. The stream closes at the
// end of the statement, so the file is complete when this returns.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every entry under root with its size and modification time.
std::map<std::string, std::string> Listing(const fs::path& root) {
    // Keyed by path, so comparing two listings reveals entries added, removed or rewritten.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        // lstat describes a link itself and not what it leads to. The nanoseconds matter because a
        // rewrite within the same second with the same size would otherwise look unchanged.
        lstat(entry.path().c_str(), &st);
        out[entry.path().string()] = std::to_string(st.st_size) + " " +
                                     std::to_string(st.st_mtim.tv_sec) + "." +
                                     std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

// Builds a small installed copy and names a user folder in a fresh temporary directory. The tests
// run PrepareGameDir from the one to the other and look at what arrived.
class GameDirTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plimbo-dir-XXXXXX").string();
        // mkdtemp writes the final name over the six X in the string itself, which is why pattern
        // is not const and is read only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp = pattern;
        installed = temp / "share" / "plimbo";
        Write(installed / "graphics" / "palette.bmp", "BM palette");
        Write(installed / "data" / "settings.ini", "settings\r\n");
        Write(installed / "data" / "scores.dat", "default scores\r\n");
        // Named but not created: the first PrepareGameDir has to make the whole chain of folders.
        user = temp / "home" / ".local" / "share" / "plimbo";
    }
    void TearDown() override { fs::remove_all(temp); }

    fs::path temp;
    fs::path installed;
    fs::path user;
};

TEST_F(GameDirTest, FirstRunCopiesTheDataAndLinksTheArtwork) {
    // Taken before the call and compared at the end, so even a file rewritten with the same text
    // would be noticed.
    const auto before = Listing(installed);
    std::string error;
    ASSERT_TRUE(PrepareGameDir(user.string(), installed.string(), error)) << error;
    EXPECT_EQ(Read(user / "data" / "settings.ini"), "settings\r\n");
    EXPECT_EQ(Read(user / "data" / "scores.dat"), "default scores\r\n");
    EXPECT_TRUE(fs::is_symlink(user / "graphics"));
    // Read through the link, which shows that it leads to the installed artwork and not just that
    // a link exists.
    EXPECT_EQ(Read(user / "graphics" / "palette.bmp"), "BM palette");
    EXPECT_TRUE(IsGameFolder(user.string()));
    // The copies are the user's to rewrite; no temporary file is left behind.
    EXPECT_EQ(fs::status(user / "data" / "scores.dat").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
    // The two copied files and nothing else; a temporary left by the copying would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(user / "data"), fs::directory_iterator()), 2);
    EXPECT_EQ(Listing(installed), before) << "nothing is written into the installed copy";
}

TEST_F(GameDirTest, LaterRunsKeepWhatTheUserHas) {
    std::string error;
    ASSERT_TRUE(PrepareGameDir(user.string(), installed.string(), error)) << error;
    Write(user / "data" / "scores.dat", "my scores\r\n");
    // One file changed and one missing, so the second run must decide for each file: keep the
    // player's scores and copy the settings again.
    fs::remove(user / "data" / "settings.ini");
    ASSERT_TRUE(PrepareGameDir(user.string(), installed.string(), error)) << error;
    EXPECT_EQ(Read(user / "data" / "scores.dat"), "my scores\r\n");
    EXPECT_EQ(Read(user / "data" / "settings.ini"), "settings\r\n") << "a missing file comes back";

    // A real artwork folder stays; a link leading nowhere is made again.
    fs::remove(user / "graphics");
    // The link has to be gone before this. Writing through it would overwrite the palette of the
    // installed copy instead of making a folder of the user's own.
    Write(user / "graphics" / "palette.bmp", "mine");
    ASSERT_TRUE(PrepareGameDir(user.string(), installed.string(), error)) << error;
    EXPECT_EQ(Read(user / "graphics" / "palette.bmp"), "mine");
    fs::remove_all(user / "graphics");
    // Nothing is ever created at "gone", so the link exists while its target does not. A test for
    // existence that follows links reports nothing there, yet the name is taken, so the old link
    // has to go before a new one can be made.
    fs::create_directory_symlink(temp / "gone", user / "graphics");
    ASSERT_TRUE(PrepareGameDir(user.string(), installed.string(), error)) << error;
    EXPECT_EQ(Read(user / "graphics" / "palette.bmp"), "BM palette");
}

TEST_F(GameDirTest, FailuresSayWhy) {
    Write(temp / "file", "not a folder");
    std::string error;
    // The parent of the wanted folder is a plain file, so no folder can be created below it.
    EXPECT_FALSE(PrepareGameDir((temp / "file" / "plimbo").string(), installed.string(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(PrepareGameDir(user.string(), "", error));
    EXPECT_NE(error.find("no installed game files"), std::string::npos) << error;

    // Emptied so that the check below cannot pass on text left by the previous failure.
    error.clear();
    // One missing data file fails the whole call, and the message has to name that file.
    fs::remove(installed / "data" / "scores.dat");
    EXPECT_FALSE(PrepareGameDir(user.string(), installed.string(), error));
    EXPECT_NE(error.find("scores.dat"), std::string::npos) << error;
}

TEST_F(GameDirTest, WhatCountsAsAGameFolder) {
    struct Case {
        std::vector<std::string> files;  // "name/" makes a folder
        bool want;
    };
    // Both folders together are enough even when empty, and so is a single one of the game's own
    // files. One empty folder is not, and neither is a file the game does not know.
    const Case cases[] = {
        {{"graphics/", "data/"}, true},
        {{"data/settings.ini"}, true},  // the artwork is missing: reported by the game
        {{"data/scores.dat"}, true},
        {{"graphics/palette.bmp"}, true},
        {{"data/"}, false},  // a home folder's own data/ is no game
        {{"graphics/"}, false},
        {{"data/notes.txt", "graphics.bmp"}, false},
        {{}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered folder for each case, so nothing from an earlier one counts towards the next.
        const fs::path dir = temp / ("case" + std::to_string(n++));
        fs::create_directories(dir);
        for (const std::string& f : c.files) {
            if (f.back() == '/') {
                fs::create_directories(dir / f);
            } else {
                Write(dir / f, "x");
            }
        }
        EXPECT_EQ(IsGameFolder(dir.string()), c.want) << testing::PrintToString(c.files);
    }
}

// A folder counts as new to the player until it keeps a score of theirs:
// the repository's own data/ (as the README starts the game) is new.
TEST_F(GameDirTest, AFolderWithTheShippedScoresKeepsNone) {
    const std::string shipped = Read(fs::path(PLIMBO_SOURCE_DIR) / "data" / "scores.dat");
    // Read gives an empty string for a missing file. Without this check the cases below would
    // compare against nothing, and there would be no first byte to change.
    ASSERT_FALSE(shipped.empty());
    std::string played = shipped;
    // Z, or Y if the table already starts with Z, so the byte is sure to differ. The length stays
    // the same, so a comparison by size alone would miss the entered name.
    played[0] = played[0] == 'Z' ? 'Y' : 'Z';
    struct Case {
        const char* what;
        bool write;
        std::string scores;
        bool none;
    };
    const Case cases[] = {
        {"no scores file", false, "", true},
        {"the shipped table", true, shipped, true},
        {"a name entered", true, played, false},
        {"cut short", true, shipped.substr(0, shipped.size() / 2), false},
    };
    for (const Case& c : cases) {
        const fs::path dir = temp / c.what;
        fs::create_directories(dir / "data");
        // The first case leaves the folder without a scores file, which is not the same as having
        // an empty one.
        if (c.write)
            Write(dir / "data" / "scores.dat", c.scores);
        EXPECT_EQ(KeepsNoScores(dir.string()), c.none) << c.what;
    }
}

TEST(UserGameDirTest, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string want;
    };
    // An empty or relative XDG_DATA_HOME counts as unset, and the folder under HOME is used. With
    // neither variable the result is an empty string.
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/plimbo"},
        {"relative", "/home/u", "/home/u/.local/share/plimbo"},  // relative: ignored
        {"", "/home/u", "/home/u/.local/share/plimbo"},
        {nullptr, "/home/u", "/home/u/.local/share/plimbo"},
        {nullptr, nullptr, ""},
    };
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied now, because changing the environment may invalidate what getenv returned; the
    // pointers are later tested only for null.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = oldHome ? oldHome : "";
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(UserGameDir(), c.want) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    // A variable that was unset is removed again rather than set to an empty string, so later
    // tests find the environment as it was.
    oldXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
