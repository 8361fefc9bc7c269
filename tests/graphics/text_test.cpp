// Text: glyph cells, transparent parts, clipping and the character sets.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "graphics/draw.h"
#include "graphics/fonts.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using TextTest = GraphicsTest;

// A set of 8 x 16 glyphs in which every row of glyph n is the byte n, so
// the ink of a cell is known from its code.
const std::array<uint8_t, 256 * 16>& CodeFont() {
    static const auto font = [] {
        std::array<uint8_t, 256 * 16> f{};
        for (int n = 0; n < 256; ++n) {
            for (int r = 0; r < 16; ++r)
                f[n * 16 + r] = static_cast<uint8_t>(n);
        }
        return f;
    }();
    return font;
}

void UseCodeFont() {
    videoMode.font = CodeFont().data();
    videoMode.glyphHeight = 16;
}

// Pixel colours of line y from x1 to x2 as text: '.' for 0, else the digit.
std::string Line(int y, int x1, int x2) {
    std::string s;
    for (int x = x1; x <= x2; ++x) {
        const ColourValue c = GetPixel(x, y);
        s += c == 0 ? '.' : static_cast<char>('0' + c);
    }
    return s;
}

TEST_F(TextTest, ScoreCoversItsCellsWithTheGlyphBits) {
    UseMode(80, 50, 8);
    const uint8_t* font = FontTable(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(videoMode.glyphHeight, 16);
    PrintText(10, 20, "Score:", 1, 2);
    const std::string text = "Score:";
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool inCell = x >= 10 && x <= 57 && y >= 20 && y <= 35;
            ColourValue expected = 0;
            if (inCell) {
                const uint8_t code = static_cast<uint8_t>(text[(x - 10) / 8]);
                const uint8_t bits = font[code * 16 + (y - 20)];
                expected = (bits >> (7 - (x - 10) % 8)) & 1 ? 1 : 2;
            }
            ASSERT_EQ(GetPixel(x, y), expected) << x << ", " << y;
        }
    }
}

TEST_F(TextTest, TransparentPartsLeaveThePage) {
    struct Case {
        ColourValue foreground, background;
        std::string line;
    };
    const Case cases[] = {
        {1, 2, "12222221"},
        {1, -1, "13333331"},
        {-1, 2, "52222225"},
        {-1, -1, "53333335"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
        UseMode(20, 20, 8);
        UseCodeFont();
        FillBox(0, 0, 19, 19, 3);
        PutPixel(0, 5, 5);
        PutPixel(7, 5, 5);
        DrawText(0, 0, "\x81", c.foreground, c.background);
        EXPECT_EQ(Line(5, 0, 7), c.line);
    }
}

TEST_F(TextTest, CellsAreCutAtThePageEdges) {
    struct Case {
        const char* what;
        int16_t x, y;
        std::string line;  // the lowest line drawn, from x 0 to 19
    };
    const Case cases[] = {
        {"left edge loses four columns of its first cell only", -4, 0, "...11111111111111111"},
        {"right edge", 14, 0, "..............1111.."},
        {"top edge", 2, -10, "..1111...11111111111"},
        {"far left", -32768, 0, "...................."},
        {"far right", 32767, 0, "...................."},
        {"far down", 0, 32767, "...................."},
        {"far up", 0, -32768, "...................."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMode(20, 20, 8);
        UseCodeFont();
        // 0xF1: ink in the left half and the rightmost column.
        DrawText(c.x, c.y, "\xF1\xFF\xFF", 1, -1);
        EXPECT_EQ(Line(c.y < 0 && c.y > -16 ? c.y + 15 : 0, 0, 19), c.line);
        EXPECT_EQ(Line(19, 0, 19), "....................");
    }
}

TEST_F(TextTest, TextStopsAtTheFirstZero) {
    UseMode(40, 20, 8);
    UseCodeFont();
    PrintText(0, 0, std::string("\xFF\xFF\0\xFF", 4), 1, -1);
    EXPECT_EQ(Line(0, 0, 39), "1111111111111111........................");
    PrintText(0, 2, "", 1, 2);
    EXPECT_EQ(Line(2, 0, 39), "1111111111111111........................");
    DrawText(0, 17, "", 1, 2);
    EXPECT_EQ(Line(17, 0, 39), "........................................");
}

TEST_F(TextTest, ColoursArePackedOnceInEveryFormat) {
    struct Case {
        int16_t depth;
        ColourValue ink;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {8, 0x0C, {0x0C}},
        {15, 0x1F0000, {0x00, 0x7C}},
        {16, 0x1F0000, {0x00, 0xF8}},
        {24, 0x010203, {0x03, 0x02, 0x01}},
        {32, 0x010203, {0x03, 0x02, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        UseMode(20, 20, c.depth);
        UseCodeFont();
        DrawText(3, 4, "\x80", c.ink, -1);
        EXPECT_EQ(BytesAt(OffsetOf(3, 4), c.stored.size()), c.stored);
        EXPECT_EQ(GetPixel(4, 4), 0);
        EXPECT_EQ(GetPixel(3, 19), c.ink);
    }
    // A negative colour read back from a 32-bit page leaves its part alone.
    UseMode(20, 20, 32);
    UseCodeFont();
    DrawText(0, 0, "\x80", static_cast<ColourValue>(0x80000001), 7);
    EXPECT_EQ(GetPixel(0, 0), 0);
    EXPECT_EQ(GetPixel(1, 0), 7);
}

// Every format and every choice of transparent part, on a page whose pixels
// all differ, against the glyph bits: whole cells, cells cut by each edge of
// the clip rectangle, and a cell that runs off the last line of memory.
TEST_F(TextTest, CellsMatchTheGlyphBitsInEveryFormat) {
    // Parts as (ink, paper): both, ink alone, paper alone; in the 8-bit
    // format the colours are palette indices.
    struct Parts {
        ColourValue ink, paper;
    };
    const Parts parts[] = {{1, 2}, {1, -1}, {-1, 2}};
    struct Place {
        const char* what;
        int16_t x, y;
    };
    const Place places[] = {
        {"inside", 3, 2},          {"cut on the left", -3, 2},   {"cut on the right", 21, 2},
        {"cut at the top", 3, -5}, {"cut at the bottom", 3, 12},
    };
    constexpr int kW = 40, kH = 20;
    const std::string text = "A\xF1g";
    for (int16_t depth : kAllDepths) {
        for (Parts part : parts) {
            if (depth != 8) {
                part.ink = part.ink == -1 ? -1 : 0x010203;
                part.paper = part.paper == -1 ? -1 : 0x040506;
            }
            for (const Place& place : places) {
                SCOPED_TRACE(testing::Message() << depth << " bits, " << part.ink << " on "
                                                << part.paper << ", " << place.what);
                UseMode(kW, kH, depth, 0, 1);
                SelectFont(1);
                const uint8_t* font = videoMode.font;
                const auto pattern = [depth](int x, int y) -> ColourValue {
                    if (depth == 8)
                        return 100 + (x + y * kW) % 100;
                    return ((x & 31) << 16) | ((y & 31) << 8) | 7;
                };
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x)
                        PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), pattern(x, y));
                }
                DrawText(place.x, place.y, text.c_str(), part.ink, part.paper);
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        ColourValue expected = pattern(x, y);
                        const int col = x - place.x, row = y - place.y;
                        if (col >= 0 && col < 8 * static_cast<int>(text.size()) && row >= 0 &&
                            row < 16) {
                            const uint8_t code = static_cast<uint8_t>(text[col / 8]);
                            const bool bit = (font[code * 16 + row] >> (7 - col % 8)) & 1;
                            const ColourValue colour = bit ? part.ink : part.paper;
                            if (colour != -1)
                                expected = colour;
                        }
                        ASSERT_EQ(GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                                  expected)
                            << x << ", " << y;
                    }
                }
            }
        }
    }
}

// The bank window is left on the last pixel drawn, as plotting pixel by
// pixel would leave it: the rightmost pixel of the lowest row that drew, in
// the last cell that drew anything.
TEST_F(TextTest, BankWindowFollowsTheLastPixelDrawn) {
    // Glyph 1: the outer columns in rows 0 to 12, rows 13 to 15 empty.
    // Glyph 2: the inner columns in rows 0 to 12, rows 13 to 15 full.
    // Glyph 3: empty.
    static std::array<uint8_t, 256 * 16> font{};
    for (int r = 0; r < 16; ++r) {
        font[1 * 16 + r] = r <= 12 ? 0x81 : 0x00;
        font[2 * 16 + r] = r <= 12 ? 0x7E : 0xFF;
    }
    struct Case {
        const char* what;
        const char* text;
        int16_t x, y;  // y 38: row 12 on line 50; y 39: row 12 on line 51
        ColourValue ink, paper;
        uint16_t bank;
    };
    // 1,280 bytes a line: bank 1 starts at pixel 128 of line 51.
    const Case cases[] = {
        {"ink and paper: the cell's last row", "\x01", 0, 38, 1, 2, 1},
        {"ink alone: the lowest row with ink", "\x01", 0, 38, 1, -1, 0},
        {"paper alone: the lowest row with paper", "\x02", 0, 38, -1, 2, 0},
        {"ink alone: the rightmost pixel of that row", "\x01", 121, 39, 1, -1, 1},
        {"paper alone: the rightmost pixel of that row", "\x02", 121, 39, -1, 2, 1},
        {"ink alone: an empty cell after it changes nothing", "\x01\x03", 129, 39, 1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMode(640, 100, 16);
        videoMode.font = font.data();
        videoMode.glyphHeight = 16;
        videoMode.windowPosition = 7;  // wherever the last drawing left it
        DrawText(c.x, c.y, c.text, c.ink, c.paper);
        EXPECT_EQ(videoMode.windowPosition, c.bank);
    }
}

TEST_F(TextTest, SelectFontTakesTheKnownSetsOnly) {
    struct Case {
        int16_t set;
        int16_t glyphHeight;
    };
    const Case cases[] = {{0, 8}, {1, 16}, {2, 14}};
    for (const Case& c : cases) {
        SelectFont(c.set);
        EXPECT_EQ(videoMode.font, FontTable(c.set));
        EXPECT_EQ(videoMode.glyphHeight, c.glyphHeight);
        EXPECT_EQ(videoMode.glyphWidth, 8);
        SelectFont(3);
        SelectFont(-1);
        EXPECT_EQ(videoMode.font, FontTable(c.set));
        EXPECT_EQ(videoMode.glyphHeight, c.glyphHeight);
    }
    // The 8 x 8 set draws cells eight lines high.
    UseMode(20, 20, 8);
    SelectFont(0);
    DrawText(0, 0, "AB", 1, 2);
    EXPECT_NE(GetPixel(15, 7), 0);
    EXPECT_EQ(GetPixel(15, 8), 0);
    EXPECT_EQ(GetPixel(16, 7), 0);
}

}  // namespace
}  // namespace graphics_test
