// The keyboard service, fed through the platform's key events.
#include <gtest/gtest.h>

#include "input/keyboard.h"
#include "machine/platform.h"
#include "machine/testing.h"

namespace {

constexpr uint8_t kSpace = 57;
constexpr uint8_t kUp = 72;

void OtherHandler(uint8_t, bool) {}

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override { PlatformSetKeyHandler(OtherHandler); }
    void TearDown() override {
        RemoveKeyboard();
        PlatformSetKeyHandler(nullptr);
        PlatformFlushTyped();
    }
    static void Key(uint8_t code, bool down) {
        PlatformPostKey(code, down);
        PlatformWait();
    }
};

TEST_F(KeyboardTest, HeldFromPressToRelease) {
    InstallKeyboard();
    EXPECT_EQ(KeyDown(kUp), 0);
    Key(kUp, true);
    EXPECT_EQ(KeyDown(kUp), 1);
    EXPECT_EQ(KeyDown(kSpace), 0);
    Key(kUp, false);
    EXPECT_EQ(KeyDown(kUp), 0);
    EXPECT_EQ(KeyDown(128), 0);
    EXPECT_EQ(KeyDown(255), 0);
}

// A tap quicker than one poll is still seen by a poll, and in the order typed.
TEST_F(KeyboardTest, PressAndReleaseBetweenPollsIsSeenByOnePoll) {
    InstallKeyboard();
    PlatformPostKey(kSpace, true);
    PlatformPostKey(kSpace, false);
    PlatformPostKey(kUp, true);
    PlatformWait();
    EXPECT_EQ(KeyDown(kSpace), 1);
    EXPECT_EQ(KeyDown(kUp), 0);  // after the release it follows
    PlatformWait();
    EXPECT_EQ(KeyDown(kSpace), 0);
    EXPECT_EQ(KeyDown(kUp), 1);
    // Held across polls, a key goes up at the poll after its release as before.
    PlatformPostKey(kUp, false);
    PlatformWait();
    EXPECT_EQ(KeyDown(kUp), 0);
}

TEST_F(KeyboardTest, InstallClearsTheTableAndRemoveKeepsIt) {
    InstallKeyboard();
    Key(kSpace, true);
    RemoveKeyboard();
    Key(kSpace, false);  // not seen: the service is removed
    EXPECT_EQ(KeyDown(kSpace), 1);
    InstallKeyboard();
    EXPECT_EQ(KeyDown(kSpace), 0);  // held before installing reads 0
}

TEST_F(KeyboardTest, SecondInstallNeitherClearsNorSavesItself) {
    InstallKeyboard();
    Key(kSpace, true);
    InstallKeyboard();
    EXPECT_EQ(KeyDown(kSpace), 1);
    RemoveKeyboard();
    // One removal gives back the handler in force before the first install.
    EXPECT_EQ(PlatformSetKeyHandler(nullptr), &OtherHandler);
}

TEST_F(KeyboardTest, RemoveWhenNotInstalledDoesNothing) {
    RemoveKeyboard();
    EXPECT_EQ(PlatformSetKeyHandler(OtherHandler), &OtherHandler);
}

}  // namespace
