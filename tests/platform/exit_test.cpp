// The exit paths: hooks first, latest first, then the report and the status.
#include <gtest/gtest.h>

#include <cstdio>

#include "machine/platform.h"

namespace {

// The hooks write to stderr because that is the output a death test matches.
void HookA() {
    std::fprintf(stderr, "hook A\n");
}
void HookB() {
    std::fprintf(stderr, "hook B\n");
}
void HookRemoved() {
    std::fprintf(stderr, "removed hook ran\n");
}
void HookThatExitsAgain() {
    std::fprintf(stderr, "hook exits\n");
    PlatformExit(4);
}

// The block runs in a child process, so its hooks never reach the other tests.
TEST(ExitDeathTest, FatalRunsHooksLatestFirstThenReports) {
    EXPECT_EXIT(
        {
            PlatformAddExitHook(HookA);
            PlatformAddExitHook(HookRemoved);
            PlatformAddExitHook(HookB);
            PlatformRemoveExitHook(HookRemoved);
            PlatformFatal("File not found", "graphics/palette.bmp", 255);
        },
        ::testing::ExitedWithCode(255), "^hook B\nhook A\nFile not found\ngraphics/palette.bmp\n$");
}

// The exiting hook was added last and runs first. Its PlatformExit(4) goes on to hook A and ends
// the process, so status 4 wins and "Disk full" is never printed.
TEST(ExitDeathTest, ExitFromAHookStillRunsTheOtherHooksOnce) {
    EXPECT_EXIT(
        {
            PlatformAddExitHook(HookA);
            PlatformAddExitHook(HookThatExitsAgain);
            PlatformFatal("Disk full");
        },
        ::testing::ExitedWithCode(4), "^hook exits\nhook A\n$");
}

TEST(ExitDeathTest, ExitPrintsNothing) {
    EXPECT_EXIT(PlatformExit(0), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
