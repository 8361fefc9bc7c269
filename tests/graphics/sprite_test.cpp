// Sprite capture and drawing: header, clipping, the key and buffer bounds.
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

using SpriteTest = GraphicsTest;

constexpr uint8_t kUntouched = 0xEE;

// A colour that differs from pixel to pixel and is valid in every format.
ColourValue Pattern(int x, int y) {
    // The 8-bit values run from 1 to 251 and are never 0, so a drawn pixel differs from a cleared
    // page. The depth is read from the current mode, so a mode must be set before the call.
    return videoMode.bitsPerPixel == 8 ? (x * 7 + y * 13) % 251 + 1
                                       : MakeColour(x * 5 + 3, y * 9 + 1, (x + y) * 3 + 2);
}

// The size comes from the current mode, so this too must follow UseMode. It paints through
// PutPixel, which makes the expected picture independent of the sprite code.
void PaintPattern() {
    for (int y = 0; y < videoMode.height; ++y) {
        for (int x = 0; x < videoMode.width; ++x)
            PutPixel(x, y, Pattern(x, y));
    }
}

// Reads the word low byte first: 09h, 00h gives 9. Both bytes must lie inside the buffer, as
// nothing here checks the index.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The header holds the width and height less one: x 10 to 19 gives 9, and y 10 to 14 gives 4. All
// three corner orders name the same rectangle, so the expected bytes do not change.
TEST_F(SpriteTest, CaptureWritesHeaderAndRowsInEitherCornerOrder) {
    UseMode(40, 30, 16);
    PaintPattern();
    for (auto corners :
         {std::array<int16_t, 4>{10, 10, 19, 14}, {19, 14, 10, 10}, {19, 10, 10, 14}}) {
        // The sprite takes 4 + 10 * 5 * 2 = 104 bytes, and the other six show whether the capture
        // writes past its end.
        std::vector<uint8_t> buffer(110, kUntouched);
        GetSprite(corners[0], corners[1], corners[2], corners[3], buffer.data(), buffer.size());
        EXPECT_EQ(Word(buffer, 0), 9);
        EXPECT_EQ(Word(buffer, 2), 4);
        // Rows follow the header without padding, top line first: ten pixels of two bytes put row
        // r at 4 + 20 * r.
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(
                std::vector<uint8_t>(buffer.begin() + 4 + r * 20, buffer.begin() + 24 + r * 20),
                BytesAt(OffsetOf(10, 10 + r), 20));
        }
        for (size_t i = 104; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kUntouched);
    }
}

// Parts of the rectangle beyond the page keep what the buffer held.
TEST_F(SpriteTest, CaptureClipsToThePage) {
    struct Case {
        const char* what;
        int16_t x1, y1, x2, y2;
        // False where even the header stays unwritten. That is so for a rectangle wholly left of
        // or above the page, while one beyond the right or bottom edge still gets its header.
        bool header;
    };
    const Case cases[] = {
        {"left edge", -3, 2, 4, 5, true},          {"right edge", 36, 2, 43, 5, true},
        {"top edge", 5, -2, 9, 3, true},           {"bottom edge", 5, 27, 9, 33, true},
        {"beyond the right", 40, 2, 45, 5, true},  {"beyond the bottom", 2, 30, 5, 33, true},
        {"left of the page", -9, 2, -1, 5, false}, {"above the page", 2, -9, 5, -1, false},
    };
    UseMode(40, 30, 16);
    PaintPattern();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        // Room for the full, unclipped rectangle plus eight bytes that must stay untouched.
        std::vector<uint8_t> buffer(4 + w * h * 2 + 8, kUntouched);
        GetSprite(c.x1, c.y1, c.x2, c.y2, buffer.data(), buffer.size());
        if (!c.header) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kUntouched));
            continue;
        }
        // The header gives the size asked for, not the visible part: x from -3 to 4 stores 7
        // although only five columns are on the page.
        EXPECT_EQ(Word(buffer, 0), w - 1);
        EXPECT_EQ(Word(buffer, 2), h - 1);
        for (int r = 0; r < h; ++r) {
            for (int k = 0; k < w; ++k) {
                const int x = c.x1 + k, y = c.y1 + r;
                // Pixels keep their place in the unclipped rectangle. With x1 = -3 and w = 8,
                // columns 0 to 2 of each row stay filler, and x 0 is found at k = 3, six bytes
                // into the row.
                const size_t at = 4 + static_cast<size_t>(r * w + k) * 2;
                const std::vector<uint8_t> got(buffer.begin() + at, buffer.begin() + at + 2);
                if (x >= 0 && x < 40 && y >= 0 && y < 30) {
                    ASSERT_EQ(got, BytesAt(OffsetOf(x, y), 2)) << x << ", " << y;
                } else {
                    ASSERT_EQ(got, std::vector<uint8_t>(2, kUntouched)) << x << ", " << y;
                }
            }
        }
        for (size_t i = 4 + w * h * 2; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kUntouched);
    }
}

// A sprite put at every edge shows exactly the part inside the page, in
// every format, and a put of a captured sprite reproduces the pixels.
TEST_F(SpriteTest, PutClipsAtEveryEdgeInEveryFormat) {
    struct Case {
        int16_t x, y;
    };
    // The sprite is 10 by 10 on a 40 by 30 page. At x -9 or 39 a single column remains, while x
    // -10 or 40 and y -10 or 30 put it just outside, where nothing may be drawn.
    const Case cases[] = {{5, 5},   {-5, 3},  {-9, 3},  {34, 8}, {39, 8}, {6, -4}, {6, 28},
                          {-3, -3}, {35, 27}, {-10, 3}, {40, 3}, {3, 30}, {3, -10}};
    for (int16_t depth : kAllDepths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << depth << " bits at " << c.x << ", " << c.y);
            UseMode(40, 30, depth);
            PaintPattern();
            const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
            std::vector<uint8_t> sprite(4 + 100 * bpp);
            GetSprite(0, 0, 9, 9, sprite.data(), sprite.size());
            // The pattern must go before the put, or pixels left over from painting could pass for
            // drawn ones.
            ClearPage(0);
            PutSprite(c.x, c.y, sprite.data(), sprite.size());
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const bool inside = x >= c.x && x < c.x + 10 && y >= c.y && y < c.y + 10;
                    ASSERT_EQ(GetPixel(x, y), inside ? Pattern(x - c.x, y - c.y) : 0)
                        << x << ", " << y;
                }
            }
            // These bytes follow the last line of the page directly. The puts at y 27 and 28 would
            // run into them if the bottom edge were not clipped.
            EXPECT_EQ(BytesAt(videoMode.height * videoMode.bytesPerLine, 40 * bpp),
                      std::vector<uint8_t>(40 * bpp, 0));
        }
    }
}

// The sprite is 4 by 4, a border of key pixels around a 2 by 2 centre of ink. Put over a plain
// ground, it should show the centre alone.
TEST_F(SpriteTest, KeyedPixelsLeaveTheBackgroundVisible) {
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(20, 20, depth);
        const ColourValue key = depth == 8 ? 3 : MakeColour(255, 0, 255);
        const ColourValue ink = depth == 8 ? 9 : MakeColour(10, 200, 30);
        const ColourValue ground = depth == 8 ? 4 : MakeColour(100, 100, 100);
        FillBox(0, 0, 3, 3, key);
        FillBox(1, 1, 2, 2, ink);
        const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
        std::vector<uint8_t> sprite(4 + 16 * bpp);
        GetSprite(0, 0, 3, 3, sprite.data(), sprite.size());
        FillBox(10, 10, 19, 19, ground);

        // The key is read back from a corner of the captured square, so it is the colour as the
        // page really holds it in this depth.
        SetTransparentColour(GetPixel(0, 0));
        PutSprite(10, 10, sprite.data(), sprite.size());
        for (int y = 10; y < 14; ++y) {
            for (int x = 10; x < 14; ++x) {
                // The centre at 1 to 2 in the sprite lands at 11 to 12 when the sprite is put at
                // 10.
                const bool inner = x >= 11 && x <= 12 && y >= 11 && y <= 12;
                ASSERT_EQ(GetPixel(x, y), inner ? ink : ground) << x << ", " << y;
            }
        }
        // Put opaque, the key pixels are drawn too, and the key stays set.
        const int32_t packedKey = videoMode.transparentKey;
        PutSpriteOpaque(4, 4, sprite.data(), sprite.size());
        EXPECT_EQ(GetPixel(4, 4), key);
        EXPECT_EQ(GetPixel(5, 5), ink);
        EXPECT_EQ(videoMode.transparentKey, packedKey);
        // The value -1 turns the key off, and PutSprite then draws the border too. The put at 14,
        // 14 lies beside the earlier sprite, which ends at 13, so the pixels found there come from
        // this call.
        SetTransparentColour(-1);
        EXPECT_EQ(videoMode.transparentKey, -1);
        PutSprite(14, 14, sprite.data(), sprite.size());
        EXPECT_EQ(GetPixel(14, 14), key);
        EXPECT_EQ(GetPixel(15, 15), ink);
    }
}

// Rows of every length, long and short, with the key scattered through them:
// each pixel is drawn or left on its own, whichever way the row is copied.
TEST_F(SpriteTest, KeyedRowsOfEveryLengthMatchPixelByPixel) {
    for (int16_t depth : kAllDepths) {
        UseMode(80, 4, depth);
        const ColourValue key = depth == 8 ? 0x2A : MakeColour(255, 0, 255);
        const ColourValue ground = depth == 8 ? 0x11 : MakeColour(16, 32, 64);
        const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
        // The widths lie on and around 4, 8, 16 and 32, where a copy in groups would change over
        // to single pixels. The longest row, 5 + 70 = 75, still fits in the 80 pixel line, so
        // clipping plays no part.
        for (int width : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 70}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, width " << width);
            // The key at pseudo-random places, other colours elsewhere.
            std::vector<ColourValue> colours(static_cast<size_t>(width));
            // The seed depends on the width alone, so each run repeats the same rows and a failure
            // can be reproduced. The unsigned products are meant to wrap.
            uint32_t seed = static_cast<uint32_t>(width) * 2654435761u;
            for (ColourValue& c : colours) {
                seed = seed * 1103515245u + 12345u;
                // About a third of the pixels become the key. At 8 bits Pattern(4, 1) is (28 + 13)
                // % 251 + 1 = 42, the key 0x2A itself, so the checks below compare the colour
                // instead of relying on which branch chose it.
                c = (seed >> 16) % 3 == 0 ? key : Pattern(static_cast<int>(seed >> 20) % 50, 1);
            }
            FillBox(0, 0, 79, 3, 0);
            for (int x = 0; x < width; ++x)
                PutPixel(static_cast<int16_t>(x), 0, colours[x]);
            std::vector<uint8_t> sprite(4 + static_cast<size_t>(width) * bpp);
            GetSprite(0, 0, static_cast<int16_t>(width - 1), 0, sprite.data(), sprite.size());
            FillBox(0, 1, 79, 3, ground);
            SetTransparentColour(key);
            PutSprite(3, 1, sprite.data(), sprite.size());
            // The offset of 4 steps over the sprite header, which gives PutRow the bare pixels of
            // the same row.
            PutRow(2, 5, static_cast<int16_t>(5 + width - 1), sprite.data() + 4, sprite.size() - 4);
            SetTransparentColour(-1);
            for (int x = 0; x < 80; ++x) {
                // The sprite starts at x 3 and the row at x 5, so the two copies meet different
                // alignments in video memory.
                const int inSprite = x - 3, inRow = x - 5;
                const ColourValue sprited =
                    inSprite >= 0 && inSprite < width && colours[inSprite] != key
                        ? colours[inSprite]
                        : ground;
                const ColourValue rowed =
                    inRow >= 0 && inRow < width && colours[inRow] != key ? colours[inRow] : ground;
                ASSERT_EQ(GetPixel(static_cast<int16_t>(x), 1), sprited) << x;
                ASSERT_EQ(GetPixel(static_cast<int16_t>(x), 2), rowed) << x;
                ASSERT_EQ(GetPixel(static_cast<int16_t>(x), 3), ground) << x;
            }
        }
    }
}

TEST_F(SpriteTest, KeyIsStoredInPackedForm) {
    struct Case {
        int16_t depth;
        ColourValue colour;
        int32_t key;
    };
    // Colours carry one byte per component. At 15 bits 0x1F001F packs to 1Fh * 1024 + 1Fh = 7C1Fh,
    // and at 16 bits to 1Fh * 2048 + 1Fh = F81Fh. The -1 that stands for no key is stored without
    // packing.
    const Case cases[] = {
        {8, 7, 7},
        {15, 0x1F001F, 0x7C1F},
        {16, 0x1F001F, 0xF81F},
        {24, 0xFF00FF, 0xFF00FF},
        {32, 0xFF00FF, 0xFF00FF},
        {16, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(4, 4, c.depth);
        SetTransparentColour(c.colour);
        EXPECT_EQ(videoMode.transparentKey, c.key);
    }
}

// The 32-bit key is compared with all four bytes of the sprite's pixel.
TEST_F(SpriteTest, ThirtyTwoBitKeyComparesTheWholeValue) {
    UseMode(8, 8, 32);
    // The zero header means one pixel, whose value is 0x01112233. It differs from the key 0x112233
    // in the top byte alone, so it is drawn, top byte included. PutRow would take the same pixel
    // for the key.
    std::vector<uint8_t> sprite = {0,    0,    0,    0,  // one pixel
                                   0x33, 0x22, 0x11, 0x01};
    SetTransparentColour(0x112233);
    PutSprite(2, 2, sprite.data(), sprite.size());
    EXPECT_EQ(BytesAt(OffsetOf(2, 2), 4), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x01}));
    // Clearing the top byte makes the pixel equal to the key, so the page keeps its zeros. A
    // second position is used because the first already holds a drawn pixel.
    sprite[7] = 0;
    PutSprite(3, 3, sprite.data(), sprite.size());
    EXPECT_EQ(BytesAt(OffsetOf(3, 3), 4), (std::vector<uint8_t>(4, 0)));
}

TEST_F(SpriteTest, TwentyFourBitPixelAcrossABankBoundaryIsCapturedAndDrawnWhole) {
    UseMode(640, 40, 24, 1920);
    // The pixel starts at byte 34 * 1920 + 85 * 3 = 65535, the last of the first 64 KB bank, and
    // its other two bytes lie in the next bank.
    PutPixel(85, 34, 0x445566);
    // One round runs without a key and one with a key that does not match the pixel, so both the
    // plain and the keyed put must give the same result.
    for (ColourValue key : {-1, 0x000001}) {
        SCOPED_TRACE(key);
        std::vector<uint8_t> sprite(4 + 3);
        GetSprite(85, 34, 85, 34, sprite.data(), sprite.size());
        EXPECT_EQ(std::vector<uint8_t>(sprite.begin() + 4, sprite.end()),
                  (std::vector<uint8_t>{0x66, 0x55, 0x44}));
        SetTransparentColour(key);
        PutSprite(85, 35, sprite.data(), sprite.size());
        EXPECT_EQ(GetPixel(85, 35), 0x445566);
        // Cleared so that the second round cannot pass on the pixel drawn by the first.
        PutPixel(85, 35, 0);
    }
}

// Sizes come from the caller's buffer: a header that claims more than the
// buffer holds draws only the rows it holds, and a capture stops at the
// buffer's end.
TEST_F(SpriteTest, BuffersAreNeverOverrunByTheirHeaders) {
    UseMode(40, 30, 16);
    PaintPattern();
    std::vector<uint8_t> small(4 + 3 * 20 + 5, kUntouched);  // three rows and a bit of ten pixels
    // The fourth row has five bytes left, enough for two whole pixels of two bytes. The odd last
    // byte stays filler, and the header still states the full 10 by 10.
    GetSprite(0, 0, 9, 9, small.data(), small.size());
    EXPECT_EQ(Word(small, 0), 9);
    EXPECT_EQ(Word(small, 2), 9);
    EXPECT_EQ(std::vector<uint8_t>(small.begin() + 4 + 60, small.begin() + 4 + 64),
              BytesAt(OffsetOf(0, 3), 4));  // whole pixels only
    EXPECT_EQ(small.back(), kUntouched);

    ClearPage(0);
    PutSprite(5, 5, small.data(), small.size() - 5);
    EXPECT_EQ(GetPixel(5, 7), Pattern(0, 2));
    EXPECT_EQ(GetPixel(14, 7), Pattern(9, 2));
    EXPECT_EQ(GetPixel(5, 8), 0);  // the fourth row is not in the buffer

    // Two bytes cannot hold the four byte header, so the put draws nothing and the capture leaves
    // the buffer as it is.
    std::vector<uint8_t> tiny = {0xFF, 0xFF};
    PutSprite(0, 0, tiny.data(), tiny.size());
    GetSprite(0, 0, 1, 1, tiny.data(), tiny.size());
    EXPECT_EQ(tiny, (std::vector<uint8_t>{0xFF, 0xFF}));
    // This header claims 65536 by 65536 pixels with one pixel of data behind it. At the lowest
    // possible position it tests that sizes and coordinates do not overflow on the way to the
    // clipping.
    const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
    PutSprite(-32768, -32768, huge.data(), huge.size());
    EXPECT_EQ(GetPixel(0, 0), 0);
}

TEST_F(SpriteTest, ArrayFormsPassTheWholeArray) {
    UseMode(20, 20, 16);
    PaintPattern();
    // 52 words are 104 bytes: the header of 4 and 10 * 5 pixels of 2 bytes. The size comes from
    // the array's type, so the caller passes none.
    std::array<uint16_t, 52> tile{};
    GetSpriteToArray(2, 3, 11, 7, tile);
    EXPECT_EQ(tile[0], 9);
    EXPECT_EQ(tile[1], 4);
    ClearPage(0);
    PutSpriteFromArray(0, 0, tile);
    // The corners 2, 3 and 11, 7 of the source land at 0, 0 and 9, 4. Column 10 is the first
    // beyond the sprite and stays clear.
    EXPECT_EQ(GetPixel(0, 0), Pattern(2, 3));
    EXPECT_EQ(GetPixel(9, 4), Pattern(11, 7));
    EXPECT_EQ(GetPixel(10, 4), 0);
}

}  // namespace
}  // namespace graphics_test
