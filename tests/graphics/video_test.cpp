// The pixel formats, the colour conversions, pages and the byte layout.
#include <gtest/gtest.h>

#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/video.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using VideoTest = GraphicsTest;

// One expected row for each colour depth after a mode set. pixelShift is the base-2 logarithm of
// bytesPerPixel rounded down, so 24 bits has 1 although a pixel takes 3 bytes: shifting x by it
// gives 2x, not the 3x an offset needs.
struct FormatCase {
    int16_t depth;
    int16_t code;
    int16_t bytesPerPixel;
    uint8_t pixelShift;
};

// The codes don't follow the depths: 32 bits is code 3 and 24 bits is code 4.
constexpr FormatCase kFormats[] = {
    {8, 0, 1, 0}, {15, 1, 2, 1}, {16, 2, 2, 1}, {32, 3, 4, 2}, {24, 4, 3, 1},
};

TEST_F(VideoTest, ModeSetFillsTheFormatFields) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.depth);
        UseMode(64, 32, f.depth);
        EXPECT_EQ(GetPixelFormat(), f.code);
        EXPECT_EQ(videoMode.bytesPerPixel, f.bytesPerPixel);
        EXPECT_EQ(videoMode.pixelShift, f.pixelShift);
        EXPECT_EQ(GetScreenWidth(), 64);
        EXPECT_EQ(GetScreenHeight(), 32);
        // With no line length passed to UseMode the lines are packed, for example 64 * 3 = 192
        // bytes at 24 bits.
        EXPECT_EQ(GetBytesPerLine(), 64 * f.bytesPerPixel);
        // The clip limits start at the page size, one past the last column (63) and the last line
        // (31).
        EXPECT_EQ(videoMode.clipRight, 64);
        EXPECT_EQ(videoMode.clipBottom, 32);
    }
}

TEST_F(VideoTest, SetPixelFormatIgnoresUnknownCodesAndUsesTheLowByte) {
    SetPixelFormat(4);
    EXPECT_EQ(videoMode.bytesPerPixel, 3);
    // Neither 5 nor the low byte of -1, which is 255, is a known code, so format 4 set above has
    // to survive both calls.
    SetPixelFormat(5);
    SetPixelFormat(-1);
    EXPECT_EQ(GetPixelFormat(), 4);
    EXPECT_EQ(videoMode.bytesPerPixel, 3);
    SetPixelFormat(0x103);  // low byte 3: 32 bits
    EXPECT_EQ(GetPixelFormat(), 3);
    EXPECT_EQ(videoMode.bytesPerPixel, 4);
}

// A colour drawn and read back is the same colour, and is stored as the
// documented bytes, least significant first.
TEST_F(VideoTest, ColoursRoundTripThroughEveryFormat) {
    struct Case {
        int16_t depth;
        ColourValue colour;
        std::vector<uint8_t> stored;
    };
    // Components sit one to a byte but already have the width of the format. At 15 bits 0x010203
    // packs as 1 << 10 | 2 << 5 | 3 = 0x0443, stored as 43 04; at 16 bits green has six bits, so
    // 0x3F << 5 = 0x07E0.
    const Case cases[] = {
        {8, 0xAB, {0xAB}},
        {8, 0, {0x00}},
        {15, 0x1F1F1F, {0xFF, 0x7F}},
        {15, 0x010203, {0x43, 0x04}},
        {16, 0x1F3F1F, {0xFF, 0xFF}},
        {16, 0x1F0000, {0x00, 0xF8}},
        {16, 0x003F00, {0xE0, 0x07}},
        {24, 0x123456, {0x56, 0x34, 0x12}},
        {24, 0xFFFFFF, {0xFF, 0xFF, 0xFF}},
        {32, 0x123456, {0x56, 0x34, 0x12, 0x00}},
        {32, 0x00FFFFFF, {0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, colour " << std::hex << c.colour);
        UseMode(16, 8, c.depth);
        PutPixel(3, 2, c.colour);
        EXPECT_EQ(BytesAt(OffsetOf(3, 2), c.stored.size()), c.stored);
        EXPECT_EQ(GetPixel(3, 2), c.colour);
        // What GetPixel gives back restores the same stored pixel.
        PutPixel(4, 2, GetPixel(3, 2));
        EXPECT_EQ(BytesAt(OffsetOf(4, 2), c.stored.size()), c.stored);
    }
}

// MakeColour, PackRgb and UnpackPixel agree with each other and with what
// drawing stores, over a sweep of 8-bit components.
TEST_F(VideoTest, ConversionsAgreeInEveryDirectFormat) {
    for (int16_t depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        UseMode(4, 4, depth);
        // The steps 17, 15 and 51 all divide 255, so each component reaches both 0 and 255.
        for (int r = 0; r < 256; r += 17) {
            for (int g = 0; g < 256; g += 15) {
                for (int b = 0; b < 256; b += 51) {
                    const ColourValue colour = MakeColour(r, g, b);
                    const int32_t packed = PackRgb(r, g, b);
                    // Up to 16 bits a colour has to be squeezed into the pixel's bit fields; at 24
                    // and 32 bits the colour is already the pixel value and passes unchanged.
                    ASSERT_EQ(PackColour(colour), depth <= 16 ? packed : colour);
                    ASSERT_EQ(UnpackPixel(packed), colour);
                    PutPixel(0, 0, colour);
                    // Only bytesPerPixel bytes are copied, so the rest must start as zero for the
                    // comparison. It also relies on a little-endian host, where the copied bytes
                    // land at the low end.
                    uint32_t stored = 0;
                    std::memcpy(&stored, Memory(), static_cast<size_t>(videoMode.bytesPerPixel));
                    ASSERT_EQ(stored, static_cast<uint32_t>(packed));
                }
            }
        }
    }
}

TEST_F(VideoTest, ConversionExamples) {
    struct Case {
        int16_t depth;
        int32_t makeWhite;   // MakeColour(255, 255, 255)
        int32_t packWhite;   // PackRgb(255, 255, 255)
        int32_t unpackFfff;  // UnpackPixel(65535)
    };
    // At 15 bits red is what remains above bit 9, unmasked: 65535 >> 10 = 63 = 0x3F. At 24 and 32
    // bits 65535 fills only green and blue. At 8 bits MakeColour still builds three full bytes,
    // while the packed value is a single index.
    const Case cases[] = {
        {8, 0xFFFFFF, 0xFF, 0xFF},
        {15, 0x1F1F1F, 32767, 0x3F1F1F},  // red takes bit 15 too
        {16, 0x1F3F1F, 65535, 0x1F3F1F},
        {24, 0xFFFFFF, 0xFFFFFF, 0x00FFFF},
        {32, 0xFFFFFF, 0xFFFFFF, 0x00FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(4, 4, c.depth);
        EXPECT_EQ(MakeColour(255, 255, 255), c.makeWhite);
        EXPECT_EQ(PackRgb(255, 255, 255), c.packWhite);
        EXPECT_EQ(UnpackPixel(65535), c.unpackFfff);
        // Only the low 8 bits of each component count.
        EXPECT_EQ(MakeColour(0x1FF, 0x2FF, 0x3FF), c.makeWhite);
        EXPECT_EQ(PackRgb(-1, -1, -1), c.packWhite);
    }
    UseMode(4, 4, 8);
    EXPECT_EQ(PackRgb(1, 2, 3), 3);  // the blue component serves as the index
    UseMode(4, 4, 32);
    // UnpackPixel drops the unused top byte, whereas GetPixel keeps it, as the next test shows.
    EXPECT_EQ(UnpackPixel(static_cast<int32_t>(0xFF123456)), 0x123456);
}

TEST_F(VideoTest, ThirtyTwoBitPixelOfAllOnesReadsAsNone) {
    UseMode(8, 8, 32);
    std::memset(Memory() + OffsetOf(2, 3), 0xFF, 4);
    EXPECT_EQ(GetPixel(2, 3), -1);
    // Byte 3 is the top one, so the pixel becomes 0x80FFFFFF: still negative, but no longer equal
    // to -1.
    std::memset(Memory() + OffsetOf(2, 3) + 3, 0x80, 1);
    EXPECT_EQ(GetPixel(2, 3), static_cast<ColourValue>(0x80FFFFFF));  // top byte kept
}

TEST_F(VideoTest, ActivePageIsClampedAndTakesTheLowByte) {
    struct Case {
        uint8_t pages;
        int16_t request;
        int16_t expected;
    };
    // The low byte is read as signed, then limited to 0 to pages - 1. So 257 gives 1, 0x80 is -128
    // and gives 0, and 0x7F with three pages gives 2.
    const Case cases[] = {
        {2, 1, 1},    {2, 2, 1}, {2, -1, 0}, {2, 256, 0}, {2, 257, 1},
        {2, 0x80, 0}, {1, 1, 0}, {1, 0, 0},  {3, 2, 2},   {3, 0x7F, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.pages} << " pages, request " << c.request);
        UseMode(8, 10, 8, 0, c.pages);
        SetActivePage(c.request);
        EXPECT_EQ(videoMode.activePage, c.expected);
        EXPECT_EQ(videoMode.pageOriginY, c.expected * 10);
        EXPECT_EQ(videoMode.clipBottom, 10);
        PutPixel(1, 1, 7);
        // Drawing coordinates are relative to the active page: on page 1, pixel (1, 1) lies at (10
        // + 1) * 8 + 1 = byte 89.
        EXPECT_EQ(Memory()[(c.expected * 10 + 1) * 8 + 1], 7);
    }
}

TEST_F(VideoTest, ShowPageMovesTheDisplayStartOnlyForAnotherValidPage) {
    UseMode(8, 10, 8, 0, 2);
    ShowPage(1);
    EXPECT_EQ(videoMode.shownPage, 1);
    // The display start is counted in lines, so page 1 of a ten-line mode starts at 10.
    EXPECT_EQ(PlatformGetDisplayStart(), 10u);
    // The page already shown makes no adapter call: a changed display start stays.
    PlatformSetDisplayStart(99);
    ShowPage(1);
    EXPECT_EQ(PlatformGetDisplayStart(), 99u);
    // Unlike SetActivePage, ShowPage neither clamps nor cuts to the low byte: either would turn -1
    // or 256 into page 0 and move the display.
    for (int16_t bad : {2, -1, 256}) {
        ShowPage(bad);
        EXPECT_EQ(videoMode.shownPage, 1);
        EXPECT_EQ(PlatformGetDisplayStart(), 99u);
    }
    ShowPage(0);
    EXPECT_EQ(PlatformGetDisplayStart(), 0u);

    UseMode(8, 10, 8, 0, 1);  // a single page: no double buffering
    ShowPage(1);
    EXPECT_EQ(videoMode.shownPage, 0);
    EXPECT_EQ(PlatformGetDisplayStart(), 0u);
}

// 1,920 bytes per line at 24 bits: pixel (85, 34) starts at byte 65,535, so
// its first byte is in bank 0 and the other two in bank 1.
TEST_F(VideoTest, TwentyFourBitPixelStraddlingABankBoundary) {
    UseMode(640, 60, 24, 1920);
    // 34 * 1920 + 85 * 3 = 65,280 + 255, the last byte of the first 64 KB bank.
    ASSERT_EQ(OffsetOf(85, 34), 65535u);
    PutPixel(85, 34, 0x112233);
    EXPECT_EQ(BytesAt(65535, 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
    // The bytes on either side of the pixel stay zero, so the split write touches exactly three
    // bytes.
    EXPECT_EQ(Memory()[65534], 0);
    EXPECT_EQ(Memory()[65538], 0);
    EXPECT_EQ(GetPixel(85, 34), 0x112233);
    EXPECT_EQ(videoMode.windowPosition, 1);  // the last byte lay in bank 1
}

TEST_F(VideoTest, WindowPositionFollowsTheBankInGranularityUnits) {
    struct Case {
        uint16_t granularity;
        uint16_t bankShift;
    };
    // The window moves in steps of the granularity in KB, and a 64 KB bank holds 64 / granularity
    // of them; bankShift is the logarithm of that. At 16 KB there are four steps, so the shift is
    // 2 and bank 5 is position 20.
    const Case cases[] = {{64, 0}, {32, 1}, {16, 2}, {8, 3}, {4, 4}, {2, 5}, {1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granularity);
        PlatformMode m = MakeMode(0x101, 640, 480, 16);
        m.winGranularity = c.granularity;
        // The mode is built and listed by hand because its granularity must be in place before
        // SetVideoMode derives bankShift from it.
        PlatformSetModeList({m});
        PlatformTextMode();
        int16_t depth = 16;
        SetVideoMode(640, 480, depth);
        EXPECT_EQ(videoMode.bankShift, c.bankShift);
        // The mode set leaves the window at 0, so the position checked below can only come from
        // PutPixel.
        EXPECT_EQ(videoMode.windowPosition, 0);
        // A line takes 640 * 2 = 1,280 bytes, and 300 * 1,280 = 384,000 lies between 5 * 65,536
        // and 6 * 65,536.
        PutPixel(0, 300, 1);  // byte 384,000: bank 5
        EXPECT_EQ(videoMode.windowPosition, 5 << c.bankShift);
    }
}

}  // namespace
}  // namespace graphics_test
