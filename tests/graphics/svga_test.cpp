// Mode selection: the search, switching, presets and the fatal failures.
#include <gtest/gtest.h>

#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/video.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using SvgaTest = GraphicsTest;

TEST_F(SvgaTest, VesaIsPresentWithADisplay) {
    // Presence is reported as -1, not 1, so a caller that compares the result with 1 would miss
    // it.
    EXPECT_EQ(IsVesaPresent(), -1);
}

TEST_F(SvgaTest, SearchTakesTheLowestMatchingNumber) {
    // Mode 0x180 is listed before 0x120, so taking the first entry of the list would give the
    // wrong one. The two have different line lengths, 1400 and 1300, which later tells which was
    // really set.
    PlatformSetModeList({
        MakeMode(0x0FF, 640, 480, 16),  // below the searched range
        MakeMode(0x180, 640, 480, 16, 1400), MakeMode(0x120, 640, 480, 16, 1300),
        MakeMode(0x121, 640, 480, 15), MakeMode(0x400, 800, 600, 24),  // the last number searched
        MakeMode(0x401, 1024, 768, 24),                                // above it
    });
    EXPECT_EQ(FindVideoMode(640, 480, 16), 0x120);
    EXPECT_EQ(FindVideoMode(640, 480, 15), 0x121);
    // The upper end of the search is inclusive: 0x400 is found, while 0x401 is not, although its
    // size and depth match.
    EXPECT_EQ(FindVideoMode(800, 600, 24), 0x400);
    EXPECT_EQ(FindVideoMode(1024, 768, 24), -1);
    EXPECT_EQ(FindVideoMode(640, 480, 32), -1);
    EXPECT_EQ(FindVideoMode(640, 400, 16), -1);

    // The depth is passed as a variable because the setters take it by reference. A successful set
    // leaves it at 16.
    int16_t depth = 16;
    SetVideoMode(640, 480, depth);
    EXPECT_EQ(PlatformCurrentMode(), 0x120);
    EXPECT_EQ(GetBytesPerLine(), 1300);
    EXPECT_EQ(depth, 16);
}

TEST_F(SvgaTest, MasksAndMemoryModelDecideTheMatch) {
    struct Case {
        const char* what;
        uint8_t bitsPerPixel;
        uint8_t red, green, blue;
        uint8_t memoryModel;
        int16_t request;
        bool matches;
    };
    // Depth and mask sizes must both fit. A mode that reports 16 bits with masks 5-5-5 therefore
    // answers neither a request for 15 nor one for 16. At 8 bits the masks are zero and the memory
    // model decides: 4 and 6 match, 3 does not.
    const Case cases[] = {
        {"15 with 5-5-5", 15, 5, 5, 5, 6, 15, true},
        {"16 bits reported with 5-5-5 is not 15", 16, 5, 5, 5, 6, 15, false},
        {"16 bits reported with 5-5-5 is not 16", 16, 5, 5, 5, 6, 16, false},
        {"16 with 5-6-5", 16, 5, 6, 5, 6, 16, true},
        {"16 with 6-5-5", 16, 6, 5, 5, 6, 16, false},
        {"24 with 8-8-8", 24, 8, 8, 8, 6, 24, true},
        {"24 with 8-8-7", 24, 8, 8, 7, 6, 24, false},
        {"32 with 8-8-8", 32, 8, 8, 8, 6, 32, true},
        {"8 packed pixel", 8, 0, 0, 0, 4, 8, true},
        {"8 direct colour", 8, 0, 0, 0, 6, 8, true},
        {"8 planar", 8, 0, 0, 0, 3, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MakeMode fills in an ordinary mode, and the case then replaces the masks and the memory
        // model, so a refusal can come from those fields alone.
        PlatformMode m = MakeMode(0x110, 400, 300, c.bitsPerPixel);
        m.redMaskSize = c.red;
        m.greenMaskSize = c.green;
        m.blueMaskSize = c.blue;
        m.memoryModel = c.memoryModel;
        PlatformSetModeList({m});
        EXPECT_EQ(FindVideoMode(400, 300, c.request), c.matches ? 0x110 : -1);
    }
}

TEST_F(SvgaTest, WindowGranularityThatNeverHalvesOutIsRefused) {
    PlatformMode m = MakeMode(0x110, 640, 480, 16);
    // 48 halves to 24, 12, 6 and then 3, which is odd, so it is not a power of two. The search
    // passes the mode over although its size and depth match.
    m.winGranularity = 48;
    PlatformSetModeList({m});
    EXPECT_EQ(FindVideoMode(640, 480, 16), -1);
}

TEST_F(SvgaTest, Mode320x200x8FallsBackToMode13h) {
    // The list has no 320 x 200 mode, so the number found cannot come from it.
    PlatformSetModeList({MakeMode(0x100, 640, 480, 8)});
    EXPECT_EQ(FindVideoMode(320, 200, 8), kMode13h);
    int16_t depth = 8;
    SetMode320x200(depth);
    EXPECT_EQ(PlatformCurrentMode(), kMode13h);
    EXPECT_EQ(GetScreenWidth(), 320);
    EXPECT_EQ(GetScreenHeight(), 200);
    EXPECT_EQ(GetBytesPerLine(), 320);
    EXPECT_EQ(GetPixelFormat(), 0);
    EXPECT_EQ(videoMode.lastPage, 0);
    EXPECT_EQ(videoMode.glyphHeight, 8);
    // 320 * 200 = 64000 bytes is a single page, which is why the last page number is 0.
    EXPECT_EQ(PlatformVideoMemorySize(), 64000u);
    // One page: drawing for page 1 lands on page 0.
    SetActivePage(1);
    PutPixel(319, 199, 9);
    // The last pixel lies at 199 * 320 + 319 = 63999, the final byte of memory. A real second page
    // would have put it past the end.
    EXPECT_EQ(PlatformVideoMemory()[63999], 9);
}

TEST_F(SvgaTest, RequestingTheCurrentModeKeepsVideoMemory) {
    int16_t depth = 16;
    SetMode640x480(depth);
    PutPixel(10, 10, 0x1F3F1F);
    ShowPage(1);
    // The window position is set by hand to a value that a fresh mode set would replace with 0, so
    // finding it again shows that no switch took place.
    videoMode.windowPosition = 3;
    SetActivePage(1);
    SetMode640x480(depth);
    EXPECT_EQ(videoMode.shownPage, 1);
    EXPECT_EQ(videoMode.windowPosition, 3);
    EXPECT_EQ(GetPixel(10, 10), 0x1F3F1F);
    // The active page is the exception: it goes back to 0 even when the mode stays. The pixel
    // check above depends on this, as the pixel was drawn on page 0.
    EXPECT_EQ(videoMode.activePage, 0);

    // Another mode is a real switch: fresh memory, window and display at the start.
    SetMode800x600(depth);
    EXPECT_EQ(GetPixel(10, 10), 0);
    EXPECT_EQ(videoMode.shownPage, 0);
    EXPECT_EQ(videoMode.windowPosition, 0);
}

TEST_F(SvgaTest, KeyAndFontSurviveAModeSet) {
    // The key is kept as the same number and is not packed again for the new depth. A caller that
    // changes depth has to set its key anew.
    videoMode.transparentKey = 1234;
    int16_t depth = 32;
    SetMode320x240(depth);
    EXPECT_EQ(videoMode.transparentKey, 1234);
    EXPECT_EQ(videoMode.glyphHeight, 8);
}

TEST_F(SvgaTest, EveryPresetSetsItsResolutionAndCharacterSet) {
    struct Preset {
        void (*set)(int16_t&);
        uint16_t width, height;
        int16_t glyphHeight;
    };
    // The 8 line characters go with 320 x 200, 320 x 240 and 320 x 400, and the other presets use
    // 16 lines. Height alone does not decide this: 640 x 350 has fewer lines than 320 x 400 but
    // gets the taller characters.
    const Preset presets[] = {
        {SetMode1024x768, 1024, 768, 16},   {SetMode1152x864, 1152, 864, 16},
        {SetMode1280x1024, 1280, 1024, 16}, {SetMode1280x960, 1280, 960, 16},
        {SetMode1600x1200, 1600, 1200, 16}, {SetMode1920x1080, 1920, 1080, 16},
        {SetMode1920x1200, 1920, 1200, 16}, {SetMode1920x1440, 1920, 1440, 16},
        {SetMode2048x1536, 2048, 1536, 16}, {SetMode320x200, 320, 200, 8},
        {SetMode320x240, 320, 240, 8},      {SetMode320x400, 320, 400, 8},
        {SetMode320x480, 320, 480, 16},     {SetMode400x300, 400, 300, 16},
        {SetMode512x384, 512, 384, 16},     {SetMode640x350, 640, 350, 16},
        {SetMode640x400, 640, 400, 16},     {SetMode640x480, 640, 480, 16},
        {SetMode720x480, 720, 480, 16},     {SetMode720x576, 720, 576, 16},
        {SetMode800x600, 800, 600, 16},
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height);
        int16_t depth = 16;
        p.set(depth);
        EXPECT_EQ(depth, 16);
        EXPECT_EQ(GetScreenWidth(), p.width);
        EXPECT_EQ(GetScreenHeight(), p.height);
        // Pixel format 2 belongs to the 16-bit depth requested for all presets, just as 8 bits
        // gives 0 in the mode 13h test.
        EXPECT_EQ(GetPixelFormat(), 2);
        EXPECT_EQ(videoMode.glyphHeight, p.glyphHeight);
        EXPECT_NE(videoMode.font, nullptr);
        // Memory must hold two pages at two bytes per pixel. The product starts from a size_t, so
        // it is worked out in that type and not in int.
        EXPECT_GE(PlatformVideoMemorySize(), size_t{2} * p.width * p.height * 2);
    }
}

TEST_F(SvgaTest, ReturnToTextModeLeavesTheGraphicsMode) {
    int16_t depth = 16;
    SetMode640x480(depth);
    ReturnToTextMode();
    // Mode 3 is the standard colour text mode of 80 by 25 characters.
    EXPECT_EQ(PlatformCurrentMode(), 3);
}

using SvgaDeathTest = SvgaTest;

TEST_F(SvgaDeathTest, UnsupportedDepthIsFatal) {
    // 320 x 200 is tried as well because it has the mode 13h fallback at 8 bits, which must not
    // rescue a request for 12.
    for (int16_t width : {640, 320}) {
        SCOPED_TRACE(width);
        const int16_t height = width == 640 ? 480 : 200;
        // The statement runs in a child process, so its exit does not end the test program. The
        // pattern spans two lines of the message, and the second must name the depth asked for.
        EXPECT_EXIT(
            {
                int16_t depth = 12;
                SetVideoMode(width, height, depth);
            },
            testing::ExitedWithCode(1), "VESA: Mode not found\n.*12 bits per pixel");
    }
}

TEST_F(SvgaDeathTest, MissingModeIsFatal) {
    // The only mode has the right size but the wrong depth, so the search fails on depth, and the
    // message must give the size.
    PlatformSetModeList({MakeMode(0x100, 640, 480, 8)});
    EXPECT_EXIT(
        {
            int16_t depth = 16;
            SetMode640x480(depth);
        },
        testing::ExitedWithCode(1), "VESA: Mode not found\n.*640 x 480");
}

TEST_F(SvgaDeathTest, NoDisplayIsFatal) {
    // The display is taken away inside the statement, so only the child process loses it and later
    // tests still have one.
    EXPECT_EXIT(
        {
            PlatformSetDisplayAbsent("no display");
            int16_t depth = 16;
            SetMode640x480(depth);
        },
        testing::ExitedWithCode(1), "VESA not supported");
}

}  // namespace
}  // namespace graphics_test
