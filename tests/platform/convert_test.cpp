// The page on display, turned into window pixels.
#include <gtest/gtest.h>

#include "machine/convert.h"

namespace {

// Shared by the tests, which each set the entries they use. Components run from 0 to 63: 63
// becomes 0xFF and 32 becomes 0x82.
std::array<std::array<uint8_t, 3>, 256> palette{};

// A 2 x 2 mode of two pages with padded lines, showing page 1 (line 2); the
// first pixel of the shown page holds the given bytes.
struct Frame {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

Frame ShowPixel(uint8_t bits, std::vector<uint8_t> bytes) {
    PlatformMode m;
    m.xResolution = 2;
    m.yResolution = 2;
    m.bitsPerPixel = bits;
    // Two pixels take at most 8 bytes, even at 32 bits, so every format has padding. Finding a
    // line by its width in pixels would land in the wrong place.
    m.bytesPerScanLine = 10;
    // Counts the pages after the first, so 1 stands for two pages.
    m.numberOfImagePages = 1;
    // Four lines of 10 bytes. The filler makes a read from the wrong line show up as a wrong
    // colour.
    std::vector<uint8_t> memory(4 * 10, 0xEE);
    std::copy(bytes.begin(), bytes.end(), memory.begin() + 2 * 10);
    DisplaySource s;
    s.memory = memory.data();
    s.memorySize = memory.size();
    s.mode = m;
    s.displayStart = 2;
    s.palette = &palette;
    s.textMode = false;
    Frame f;
    ConvertDisplay(s, false, f.pixels, f.width, f.height);
    return f;
}

TEST(ConvertTest, EveryPixelFormatShowsItsColour) {
    palette[5] = {63, 0, 32};
    struct Case {
        const char* name;
        uint8_t bits;
        std::vector<uint8_t> bytes;
        uint32_t argb;
    };
    // Pixels are stored low byte first: 20 00 is 0x0020, the lowest green bit of the 15-bit
    // format, and one step of 31 comes out as 8. The fourth byte of a 32-bit pixel, 99, is dropped
    // and alpha is always FF.
    const Case cases[] = {
        {"8-bit palette", 8, {5}, 0xFFFF0082},
        {"15-bit white", 15, {0xFF, 0x7F}, 0xFFFFFFFF},
        {"15-bit red", 15, {0x00, 0x7C}, 0xFFFF0000},
        {"15-bit green 1", 15, {0x20, 0x00}, 0xFF000800},
        {"16-bit red", 16, {0x00, 0xF8}, 0xFFFF0000},
        {"16-bit green", 16, {0xE0, 0x07}, 0xFF00FF00},
        {"16-bit blue", 16, {0x1F, 0x00}, 0xFF0000FF},
        {"24-bit", 24, {1, 2, 3}, 0xFF030201},
        {"32-bit", 32, {1, 2, 3, 99}, 0xFF030201},
    };
    for (const Case& c : cases) {
        const Frame f = ShowPixel(c.bits, c.bytes);
        ASSERT_EQ(f.width, 2) << c.name;
        ASSERT_EQ(f.height, 2) << c.name;
        EXPECT_EQ(f.pixels[0], c.argb) << c.name;
    }
}

TEST(ConvertTest, PlayViewIsTheTopLeftAreaAndMissingLinesAreBlack) {
    PlatformMode m;
    m.xResolution = 640;
    m.yResolution = 480;
    m.bitsPerPixel = 8;
    m.bytesPerScanLine = 640;
    std::vector<uint8_t> memory(640 * 480, 1);
    palette[1] = {63, 63, 63};
    DisplaySource s;
    s.memory = memory.data();
    s.memorySize = memory.size();
    s.mode = m;
    s.palette = &palette;
    s.textMode = false;
    s.displayStart = 400;  // only 80 lines of memory left below the start
    std::vector<uint32_t> out;
    int w = 0, h = 0;
    ConvertDisplay(s, false, out, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(out[79 * 320 + 319], 0xFFFFFFFFu);
    EXPECT_EQ(out[80 * 320], 0xFF000000u);
    ConvertDisplay(s, true, out, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Text mode gives a black picture 320 wide, even when the full view is asked for.
    s.textMode = true;
    ConvertDisplay(s, true, out, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(out[0], 0xFF000000u);
}

}  // namespace
