// Pixel rows, the row converters and the 16-bit rotate.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/video.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using RowsTest = GraphicsTest;
using Bytes = std::vector<uint8_t>;

// Line y of an 8-bit page from x1 to x2 as bytes.
Bytes Line(int y, int x1, int x2) {
    // Both ends are inclusive, so x 0 to 9 gives 10 bytes. The pixel count serves as the byte
    // count, which holds at one byte per pixel only.
    return BytesAt(OffsetOf(x1, y), static_cast<size_t>(x2 - x1 + 1));
}

// Source pixels are numbered from 1, so a value found on the page tells which source pixel landed
// there, and 0 means nothing was drawn. PutRow takes its ends in either order and still puts the
// first source pixel at the lower x.
TEST_F(RowsTest, PutRowOrdersClipsAndReadsFromTheFirstPixel) {
    struct Case {
        const char* what;
        int16_t y, x1, x2;
        size_t sourcePixels;
        Bytes line;  // line y from x 0 to 9 afterwards
    };
    // With x from -2 to 3, source pixels 1 and 2 belong to x -2 and -1 and are skipped, so x 0
    // shows 3 and x 3 shows 6. With x from -6, the skip takes all six pixels and nothing is left
    // to draw. In the far outside case 32768 pixels are skipped, and the next one holds 32769 mod
    // 256 = 1. That span is 65536 pixels wide, more than an int16_t can count.
    const Case cases[] = {
        {"left edge skips source pixels", 5, -2, 3, 6, {3, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
        {"ends in reverse order", 5, 7, 3, 6, {0, 0, 0, 1, 2, 3, 4, 5, 0, 0}},
        {"right edge", 2, 7, 12, 6, {0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"short source draws what it holds", 2, 1, 8, 3, {0, 1, 2, 3, 0, 0, 0, 0, 0, 0}},
        {"source used up by the skip", 2, -6, 3, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"whole line from far outside", 1, -32768, 32767, 40000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"line above the page", -1, 0, 9, 10, Bytes(10, 0)},
        {"line below the page", 6, 0, 9, 10, Bytes(10, 0)},
        {"left of the page", 3, -9, -1, 10, Bytes(10, 0)},
        {"right of the page", 3, 10, 19, 10, Bytes(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set anew for each case because the count below takes every non-zero byte in
        // video memory as drawn by this case.
        UseMode(10, 6, 8);
        Bytes source(c.sourcePixels);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i + 1);
        PutRow(c.y, c.x1, c.x2, source.data(), source.size());
        // Lines -1 and 6 are not on the page, so there is no line to compare. For them the count
        // over the whole memory is the check.
        if (c.y >= 0 && c.y < 6) {
            EXPECT_EQ(Line(c.y, 0, 9), c.line);
        }
        // Nothing else of either page changed.
        size_t drawn = 0;
        for (size_t i = 0; i < PlatformVideoMemorySize(); ++i)
            drawn += Memory()[i] != 0;
        // Counting non-zero bytes works because no source pixel that a case shows on the page has
        // the value 0. A stray write anywhere in memory makes the two counts differ.
        size_t expectedDrawn = 0;
        for (uint8_t b : c.line)
            expectedDrawn += b != 0;
        EXPECT_EQ(drawn, expectedDrawn);
    }
}

// The key stands in the first and last pixel and another colour in the middle, so a row that stops
// at a key pixel or skips too much shows up.
TEST_F(RowsTest, KeyedRowsLeaveKeyPixelsInEveryFormat) {
    struct Case {
        int16_t depth;
        Bytes source;  // three pixels: key, other, key
        int32_t key;   // as SetTransparentColour stores it
        Bytes drawn;   // the page afterwards, over a background of 0x11 bytes
    };
    // Keys are the pixel's bytes read low byte first: 0x1F, 0x7C is 0x7C1F, and 1, 2, 3 is
    // 0x030201. In the 32-bit case the top bytes 0xAA and 0xCC do not stop the match, and the 0xBB
    // of the drawn pixel becomes 0.
    const Case cases[] = {
        {8, {7, 9, 7}, 7, {0x11, 9, 0x11}},
        {15, {0x1F, 0x7C, 0x01, 0x00, 0x1F, 0x7C}, 0x7C1F, {0x11, 0x11, 0x01, 0x00, 0x11, 0x11}},
        {16, {0x1F, 0xF8, 0x01, 0x00, 0x1F, 0xF8}, 0xF81F, {0x11, 0x11, 0x01, 0x00, 0x11, 0x11}},
        {24, {1, 2, 3, 4, 5, 6, 1, 2, 3}, 0x030201, {0x11, 0x11, 0x11, 4, 5, 6, 0x11, 0x11, 0x11}},
        // The 32-bit row compares the colour bytes only and stores a zero top byte.
        {32,
         {1, 2, 3, 0xAA, 4, 5, 6, 0xBB, 1, 2, 3, 0xCC},
         0x030201,
         {0x11, 0x11, 0x11, 0x11, 4, 5, 6, 0, 0x11, 0x11, 0x11, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(8, 4, c.depth);
        // No source pixel contains 0x11, so a byte that still holds it was left alone.
        std::memset(Memory(), 0x11, PlatformVideoMemorySize());
        // The field is written directly, so the value must already be packed for the current
        // depth.
        videoMode.transparentKey = c.key;
        PutRow(1, 2, 4, c.source.data(), c.source.size());
        EXPECT_EQ(BytesAt(OffsetOf(2, 1), c.drawn.size()), c.drawn);
        // An opaque row is copied as it is, and the key stays set.
        PutRowOpaque(3, 2, 4, c.source.data(), c.source.size());
        EXPECT_EQ(BytesAt(OffsetOf(2, 3), c.source.size()), c.source);
        EXPECT_EQ(videoMode.transparentKey, c.key);
        // Without a key the row is copied as it is, all bytes of every pixel.
        videoMode.transparentKey = -1;
        // At 32 bits this differs from the keyed row: the top bytes 0xAA, 0xBB and 0xCC reach the
        // page unchanged.
        PutRow(2, 2, 4, c.source.data(), c.source.size());
        EXPECT_EQ(BytesAt(OffsetOf(2, 2), c.source.size()), c.source);
    }
}

// GetRow clips like PutRow, but a clipped pixel still takes up its place in the destination, so
// the pixels after it keep their position.
TEST_F(RowsTest, GetRowCopiesTheVisiblePartOnly) {
    struct Case {
        const char* what;
        int16_t y, x1, x2;
        Bytes destination;  // eight pixels, 0xEE where untouched
    };
    const uint8_t u = 0xEE;
    // With x from -3 to 2, the first three destination bytes stand for x -3 to -1 and stay 0xEE,
    // and x 0 lands at index 3. With x from -32768, x 0 would land at index 32768, far past the
    // eight bytes, so nothing is written. Ten pixels asked of an eight byte destination stop after
    // eight.
    const Case cases[] = {
        {"inside", 2, 3, 6, {4, 5, 6, 7, u, u, u, u}},
        {"reversed", 2, 6, 3, {4, 5, 6, 7, u, u, u, u}},
        {"left edge leaves the first pixels", 2, -3, 2, {u, u, u, 1, 2, 3, u, u}},
        {"right edge", 2, 7, 14, {8, 9, 10, u, u, u, u, u}},
        {"below the page", 6, 0, 7, Bytes(8, u)},
        {"above the page", -1, 0, 7, Bytes(8, u)},
        {"left of the page", 2, -9, -1, Bytes(8, u)},
        {"right of the page", 2, 10, 14, Bytes(8, u)},
        {"beyond the destination", 2, 0, 9, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"far outside on both sides", 2, -32768, 32767, Bytes(8, u)},
    };
    UseMode(10, 6, 8);
    for (int x = 0; x < 10; ++x)
        PutPixel(x, 2, x + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes destination(8, u);
        GetRow(c.y, c.x1, c.x2, destination.data(), destination.size());
        EXPECT_EQ(destination, c.destination);
    }
}

TEST_F(RowsTest, GetRowThenPutRowRoundTripsInEveryFormat) {
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(640, 40, depth, depth == 24 ? 1920 : 0);
        const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
        for (int x = 0; x < 640; ++x)
            PutPixel(x, 34, depth == 8 ? x & 0xFF : MakeColour(x, x * 3, x * 7));
        Bytes row(640 * bpp);
        GetRow(34, 0, 639, row.data(), row.size());
        // The captured row is compared with raw memory first. If only the round trip were checked,
        // an error made the same way in both directions would cancel out.
        EXPECT_EQ(row, BytesAt(OffsetOf(0, 34), row.size()));
        PutRow(35, 0, 639, row.data(), row.size());
        EXPECT_EQ(BytesAt(OffsetOf(0, 35), row.size()), row);
    }
}

// The source is three bytes per pixel with blue first. The 24-bit row takes it unchanged, the
// 32-bit row adds a zero fourth byte, and an 8-bit mode writes nothing.
TEST_F(RowsTest, ConvertBgrRowInEveryFormat) {
    struct Case {
        int16_t depth;
        Bytes converted;  // of the pixels (b, g, r) = (0, 0, FFh) and (12h, 34h, 56h)
    };
    // For 16 bits the second pixel keeps the upper bits of each byte: 56h >> 3 = 0Ah, 34h >> 2 =
    // 0Dh and 12h >> 3 = 2. For 15 bits green loses one bit more: 34h >> 3 = 6.
    const Case cases[] = {
        {32, {0x00, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x00}},
        {24, {0x00, 0x00, 0xFF, 0x12, 0x34, 0x56}},
        {16, {0x00, 0xF8, 0xA2, 0x51}},  // F800h; 0Ah * 2048 + 0Dh * 32 + 2 = 51A2h
        {15, {0x00, 0x7C, 0xC2, 0x28}},  // 7C00h; 0Ah * 1024 + 06h * 32 + 2 = 28C2h
        {8, {}},
    };
    const Bytes source = {0x00, 0x00, 0xFF, 0x12, 0x34, 0x56};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(4, 4, c.depth);
        // The longest result is 8 bytes, so at least four bytes of filler remain to show a write
        // past the end.
        Bytes destination(12, 0xEE);
        ConvertBgrRow(destination.data(), source.data(), 2);
        Bytes expected = c.converted;
        expected.resize(12, 0xEE);
        EXPECT_EQ(destination, expected);
        ConvertBgrRow(destination.data(), source.data(), 0);
        EXPECT_EQ(destination, expected);
    }
}

TEST_F(RowsTest, IndexedAndNibbleRowsLookUpTheTable) {
    struct Case {
        int16_t depth;
        Bytes indexed;  // of indices 1, 2, 3
    };
    const Case cases[] = {
        {32, {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34}},
        {24, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33}},
        {16, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32}},
        {15, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32}},
    };
    // Entry 1 is 0x14131211, stored as 11h, 12h, 13h, 14h: the high digit names the index and the
    // low digit the byte. The smaller formats store the low two or three bytes of an entry. The
    // sum is unsigned because it passes the int32_t range from entry 8 on, where signed arithmetic
    // would overflow.
    std::array<int32_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<int32_t>(0x04030201u + 0x10101010u * static_cast<uint32_t>(i));
    }
    const Bytes indices = {1, 2, 3};
    // The high nibble comes first: 0x12 gives indices 1 and 2, and 0x30 gives 3. Both converters
    // can then share one expected row.
    const Bytes nibbles = {0x12, 0x30};  // the low nibble of the last byte is not used
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(4, 4, c.depth);
        Bytes destination(16, 0xEE);
        ConvertIndexedRow(table.data(), destination.data(), indices.data(), 3);
        Bytes expected = c.indexed;
        expected.resize(16, 0xEE);
        EXPECT_EQ(destination, expected);
        destination.assign(16, 0xEE);
        ConvertNibbleRow(table.data(), destination.data(), nibbles.data(), 3);
        EXPECT_EQ(destination, expected);
        // The filler is restored first, so that a zero count is seen to write nothing at all.
        destination.assign(16, 0xEE);
        ConvertIndexedRow(table.data(), destination.data(), indices.data(), 0);
        ConvertNibbleRow(table.data(), destination.data(), nibbles.data(), 0);
        EXPECT_EQ(destination, Bytes(16, 0xEE));
    }
    // 8-bit: index rows are not converted, nibbles become the index bytes.
    UseMode(4, 4, 8);
    Bytes destination(4, 0xEE);
    ConvertIndexedRow(table.data(), destination.data(), indices.data(), 3);
    EXPECT_EQ(destination, Bytes(4, 0xEE));
    ConvertNibbleRow(table.data(), destination.data(), nibbles.data(), 3);
    EXPECT_EQ(destination, (Bytes{1, 2, 3, 0xEE}));
}

// Long rows, converted in groups of pixels, end at their last pixel: lengths
// on both sides of a group, every index of the table, in every pixel size.
TEST_F(RowsTest, LongIndexedRowsLookUpEveryPixel) {
    // The low byte of entry i is 0xEE ^ i, which differs for all 256 entries, so a lookup of the
    // wrong index shows in every pixel size.
    std::array<int32_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int32_t>(0x00C0FFEEu ^ (0x01020301u * static_cast<uint32_t>(i)));
    // 37 is odd, so i * 37 + 5 modulo 256 takes every value once, in the order 5, 42, 79 and so
    // on. The 256 pixel row thus reads the whole table.
    Bytes indices(256);
    for (int i = 0; i < 256; ++i)
        indices[i] = static_cast<uint8_t>(i * 37 + 5);
    for (int16_t depth : {15, 16, 24, 32}) {
        UseMode(4, 4, depth);
        const size_t bytes = static_cast<size_t>(videoMode.bytesPerPixel);
        for (uint16_t count : {7, 8, 9, 16, 23, 256}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << count << " pixels");
            // The longest row at 32 bits fills 1024 bytes, and the one extra byte catches a write
            // past its end.
            Bytes destination(256 * 4 + 1, 0xEE);
            ConvertIndexedRow(table.data(), destination.data(), indices.data(), count);
            Bytes expected(destination.size(), 0xEE);
            for (size_t i = 0; i < count; ++i) {
                // Bytes are expected low byte first. Shifting a negative entry brings in sign bits
                // above, but the cast keeps only the lowest eight.
                for (size_t b = 0; b < bytes; ++b)
                    expected[i * bytes + b] = static_cast<uint8_t>(table[indices[i]] >> (8 * b));
            }
            EXPECT_EQ(destination, expected);
        }
    }
}

TEST_F(RowsTest, RotateLeft16UsesTheLowFourBitsOfTheCount) {
    struct Case {
        uint16_t value;
        int16_t count;
        uint16_t expected;
    };
    // A count of 17 acts as 1, and 16 acts as 0. The count -1 has low bits 15, and rotating left
    // by 15 equals rotating right by 1, so 0x8001 becomes 0xC000.
    const Case cases[] = {
        {0x8001, 1, 0x0003}, {0x8001, 17, 0x0003}, {0x8001, 16, 0x8001}, {0x8001, 0, 0x8001},
        {0x1234, 4, 0x2341}, {0x1234, 12, 0x4123}, {0x8001, -1, 0xC000}, {0xFFFF, 7, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotateLeft16(c.value, c.count), c.expected) << c.value << " by " << c.count;
    }
}

}  // namespace
}  // namespace graphics_test
