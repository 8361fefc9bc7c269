// The command line.
#include <gtest/gtest.h>

#include <vector>

#include <ctime>
#include "port/settings/daily_seed.h"
#include "port/settings/options.h"

namespace {

// Builds the argc and argv that ParseOptions takes, with a program name in front as main would get
// it. The vector is this function's own copy, so the pointers in argv last only until it returns.
OptionsResult Parse(std::vector<std::string> args, PlatformOptions& o, std::string& error) {
    args.insert(args.begin(), "plimbo");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which moves the strings, and through a
    // reference, since a loop copy would be gone before the parse.
    for (std::string& a : args)
        argv.push_back(a.data());
    // Unlike main's, this argv has no closing null pointer, so the count alone marks its end.
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(OptionsTest, ReadsEveryOption) {
    PlatformOptions o;
    std::string error;
    // Values come both ways, after an equals sign and as the next argument. 4294967295 is the
    // largest 32-bit seed; one more is among the refused values below.
    ASSERT_EQ(
        Parse({"--headless", "--script", "s.txt", "--realtime", "--seed=4294967295", "--stats",
               "--scale", "5", "--fullscreen", "--no-vsync", "--view", "full", "--dir", "/tmp/g"},
              o, error),
        OptionsResult::Run)
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.scriptPath, "s.txt");
    EXPECT_TRUE(o.realtime);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.scale, 5);
    EXPECT_EQ(o.fullscreen, true);
    EXPECT_EQ(o.vsync, false);
    EXPECT_EQ(o.viewFull, true);
    EXPECT_EQ(o.gameDir, "/tmp/g");

    // The same o goes in again, still holding the values above, so this also checks that a parse
    // clears what an earlier one set.
    ASSERT_EQ(Parse({}, o, error), OptionsResult::Run);
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_FALSE(o.scale.has_value());
    EXPECT_FALSE(o.fullscreen.has_value());
    EXPECT_FALSE(o.vsync.has_value());
    EXPECT_FALSE(o.viewFull.has_value());
    EXPECT_EQ(Parse({"--version"}, o, error), OptionsResult::Version);
    // Help is the result even when an ordinary option comes first.
    EXPECT_EQ(Parse({"--stats", "--help"}, o, error), OptionsResult::Help);
}

// What the command line sets over the settings file, and only that: an
// option not given leaves the file's value in force.
TEST(OptionsTest, TellsWhatItSetsOverTheSettings) {
    PlatformOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--no-sound", "--volume=0", "--text", "clean", "--config", "my.ini", "--scale",
                     "2", "--view", "play"},
                    o, error),
              OptionsResult::Run)
        << error;
    // An empty optional equals no value, so these checks tell "set to false" or "set to 0" from
    // "not given".
    EXPECT_EQ(o.sound, false);
    EXPECT_EQ(o.volume, 0);
    EXPECT_EQ(o.textClean, true);
    EXPECT_EQ(o.configPath, "my.ini");
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.viewFull, false);
    ASSERT_EQ(Parse({"--text=original"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.textClean, false);
    EXPECT_FALSE(o.sound.has_value());
    EXPECT_FALSE(o.volume.has_value());
    EXPECT_FALSE(o.scale.has_value());
    EXPECT_FALSE(o.viewFull.has_value());
    // An empty path means the option was not given; an empty --config value is refused, so the two
    // cannot be confused.
    EXPECT_EQ(o.configPath, "");
}

TEST(OptionsTest, RejectsBadOptionsAndValues) {
    // Each row is one whole command line. Several sit just past a limit, such as 4294967296 for
    // the seed and 101 for the volume. --daily fills in the seed itself, so --seed beside it is
    // refused.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"-x"},
        {"headless"},
        {"--seed"},
        {"--seed", "-1"},
        {"--seed", "4294967296"},
        {"--seed", "12a"},
        {"--scale", "0"},
        {"--scale", "17"},
        {"--scale="},
        {"--view", "wide"},
        {"--view"},
        {"--script"},
        {"--script", "s.txt"},  // without --headless
        {"--stats=yes"},
        {"--dir", ""},
        {"--volume", "101"},
        {"--volume"},
        {"--text", "pretty"},
        {"--no-sound=1"},
        {"--config", ""},
        {"--daily", "--seed", "1"},
        {"--board", "ftp://x"},
        {"--board"},
        {"--submit"},
    };
    for (const auto& args : bad) {
        // Fresh for each row: a message left by the row before would satisfy the check that error
        // is not empty.
        PlatformOptions o;
        std::string error;
        EXPECT_EQ(Parse(args, o, error), OptionsResult::Error) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// The board computes the same seed for a day: these values are fixed for
// good, whatever changes in the game.
TEST(OptionsTest, DailyPlaysTheSeedOfTodayInUtc) {
    EXPECT_EQ(DailySeed("2026-12-21"), 2523486403u);
    EXPECT_EQ(DailySeed("2000-01-01"), 2790957409u);
    EXPECT_EQ(DailySeed("2027-02-28"), 3590048028u);
    // Midnight UTC starts the day, whatever the local zone says.
    EXPECT_EQ(UtcDay(1798243200), "2026-12-26");
    // 1798243200 is 20813 times 86400, a whole number of days since 1970, so one second less is
    // still the day before.
    EXPECT_EQ(UtcDay(1798243199), "2026-12-25");

    PlatformOptions o;
    std::string error;
    // The day is read on both sides of the parse because midnight UTC may pass in between; the
    // seed may then belong to either day.
    const std::string before = UtcDay(std::time(nullptr));
    ASSERT_EQ(Parse({"--daily", "--board", "https://b.example/"}, o, error), OptionsResult::Run);
    const std::string after = UtcDay(std::time(nullptr));
    ASSERT_TRUE(o.seed.has_value());
    EXPECT_TRUE(*o.seed == DailySeed(before) || *o.seed == DailySeed(after));
    EXPECT_EQ(o.board, "https://b.example/");
}

TEST(OptionsTest, UsageNamesEveryOption) {
    const std::string usage = Usage("plimbo");
    // Written out by hand, so a new option is checked here only once its name is added.
    for (const char* name :
         {"--help", "--version", "--headless", "--script", "--realtime", "--seed", "--stats",
          "--scale", "--fullscreen", "--no-vsync", "--view", "--dir", "--no-sound", "--volume",
          "--text", "--config", "--daily", "--board", "--submit"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

}  // namespace
