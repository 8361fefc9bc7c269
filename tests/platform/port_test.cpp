// The port's additions as the game's flow sees them: settings under the
// command line, what is written back, the wait hint and focus loss.
#include "port/port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine/clock.h"
#include "machine/platform.h"
#include "machine/scan_codes.h"
#include "machine/testing.h"
#include "port/config.h"
#include "port/options.h"
#include "port/pad_typing.h"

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
    options.scaleGiven = true;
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
    PortSetOverlayFont(font.data());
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
        // A page asleep until the picture changes wakes for the hint.
        const uint64_t start = PlatformNanos();
        EXPECT_EQ(PortNextOverlayChange(start), allowed ? start + 5000 * kMs : UINT64_MAX);
        ClockAdvanceVirtual(4999 * kMs);
        EXPECT_FALSE(hinted());
        ClockAdvanceVirtual(1 * kMs);
        EXPECT_EQ(hinted(), allowed);
        // A key press starts the quiet time again; so does a new wait.
        PortKeyEvent(0x48, true, true);
        EXPECT_FALSE(hinted());
        ClockAdvanceVirtual(5000 * kMs);
        EXPECT_EQ(hinted(), allowed);
        PortSetWaiting(false);
        EXPECT_FALSE(hinted());
    }
    PortSetOverlayFont(nullptr);
}

TEST_F(PortTest, APadsStartPausesOnlyWhileTheBallRolls) {
    EXPECT_EQ(PadStartButtonCode(), kScanSpace);
    PortSetPlaying(true);
    EXPECT_EQ(PadStartButtonCode(), PortKey(KeyAction::Pause));
    PortSetPlaying(false);
    EXPECT_EQ(PadStartButtonCode(), kScanSpace);
}

TEST_F(PortTest, AMessageWakesAnIdlePageWhenItGoes) {
    const uint64_t now = PlatformNanos();
    EXPECT_EQ(PortNextOverlayChange(now), UINT64_MAX);
    PortShowMessage("Sound off");
    const uint64_t until = PortNextOverlayChange(now);
    EXPECT_GT(until, now);
    EXPECT_LT(until, UINT64_MAX);
    EXPECT_EQ(PortNextOverlayChange(until), UINT64_MAX);
}

}  // namespace
