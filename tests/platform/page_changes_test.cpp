// What counts as a change to the picture on display: the window converts the
// page again only when the count has grown, so every way of changing the
// picture must grow it, and looking at the adapter must not.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/platform.h"
#include "machine/testing.h"
#include "machine/video_internal.h"

namespace {

TEST(PageChangesTest, EveryWayOfChangingThePictureCountsAndLookingDoesNot) {
    PlatformMode mode;
    ASSERT_TRUE(PlatformQueryMode(PlatformGetModeList().front().number, mode));
    PlatformSetMode(mode.number);
    struct Case {
        const char* what;
        std::function<void()> action;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"memory handed out", [] { PlatformVideoMemory()[0] = 1; }, true},
        {"a mode set", [&] { PlatformSetMode(mode.number); }, true},
        {"a new display start", [] { PlatformSetDisplayStart(1); }, true},
        {"the same display start", [] { PlatformSetDisplayStart(1); }, false},
        {"a palette entry", [] { PlatformSetPaletteEntry(3, 1, 2, 3); }, true},
        {"the text screen", [] { PlatformTextMode(); }, true},
        {"sizes and reads",
         [] {
             uint8_t r, g, b;
             (void)PlatformVideoMemorySize();
             (void)PlatformGetDisplayStart();
             (void)PlatformCurrentMode();
             PlatformGetPaletteEntry(3, r, g, b);
         },
         false},
    };
    for (const Case& c : cases) {
        const uint64_t before = PageChanges();
        c.action();
        EXPECT_EQ(PageChanges() != before, c.counts) << c.what;
    }
}

}  // namespace
