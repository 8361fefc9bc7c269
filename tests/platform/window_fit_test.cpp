// The starting window size on screens of different sizes.
#include "backends/window/window_fit.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowFitTest, StartingScaleFitsTheScreen) {
    struct Case {
        int requested;
        int usableWidth;
        int usableHeight;
        int want;
    };
    const Case cases[] = {
        {3, 1280, 1024, 3},  // 960 x 720 fits
        {3, 1366, 738, 2},   // a laptop under its panel: 720 rows and a title bar do not
        {3, 1920, 1050, 3}, {4, 1920, 1050, 4},  // 960 rows and the frame fit in 1050
        {5, 1920, 1050, 4}, {16, 3840, 2110, 8},
        {3, 800, 600, 2},   {3, 320, 240, 1},  // never below 1
        {1, 100, 100, 1},   {3, 0, 0, 3},      // no screen size known
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitScale(c.requested, 320, 240, c.usableWidth, c.usableHeight), c.want)
            << c.requested << " on " << c.usableWidth << " x " << c.usableHeight;
    }
}

TEST(WindowFitTest, ThePictureCoversTheWindowOnlyWithoutBars) {
    struct Case {
        int width, height;
        bool integerScale;
        bool covers;
    };
    const Case cases[] = {
        {960, 720, true, true},                           // the window as opened, x3
        {320, 240, true, true},                           // x1
        {1000, 750, true, false},                         // 960 x 720 in it: a 20-pixel frame
        {1000, 750, false, true},                         // scaled freely, it fills the same shape
        {1920, 1080, true, false},                        // fullscreen: bars at the sides
        {1920, 1080, false, false}, {0, 0, true, false},  // minimised
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureCovers(c.width, c.height, 320, 240, c.integerScale), c.covers)
            << c.width << " x " << c.height << (c.integerScale ? " whole" : " free");
    }
    EXPECT_FALSE(PictureCovers(960, 720, 0, 0, true));  // nothing to show yet
}

TEST(WindowFitTest, OnlyADriverThatShowsAPictureIsTakenUnasked) {
    for (const char* driver : {"offscreen", "dummy", "evdev"})
        EXPECT_TRUE(ShowsNothing(driver)) << driver;
    for (const char* driver : {"x11", "wayland", "KMSDRM", "emscripten"})
        EXPECT_FALSE(ShowsNothing(driver)) << driver;
}

}  // namespace
