// The built-in character sets, drawn by this project.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The glyph table of a set (0: 8 x 8, 1: 8 x 16, 2: 8 x 14): 256 glyphs of
// glyphHeight bytes each, one byte per pixel row, the top bit leftmost.
// Codes outside 32..126 are blank. nullptr for an unknown set.
const uint8_t* FontTable(int16_t set);
int16_t FontGlyphHeight(int16_t set);  // 0 for an unknown set

// How the tables are made. Each set is drawn in its font_*.cpp file as text,
// one string of eight '#' (ink) or '.' (paper) per pixel row, glyph after
// glyph for the codes fontFirstCode..fontLastCode, and turned into bytes
// while compiling, so a mistyped row stops the build instead of showing up
// as a stray pixel on screen.
constexpr int fontFirstCode = 32;
constexpr int fontLastCode = 126;
constexpr int fontDrawnGlyphs = fontLastCode - fontFirstCode + 1;

template <int kHeight>
using GlyphTable = std::array<uint8_t, 256 * kHeight>;

// Builds a table of kHeight rows per glyph from a drawing of kDrawnHeight
// rows, starting at drawn row kFirstRow. Rows cut off above or below must
// be blank: a shorter set made this way never loses part of a glyph.
template <int kHeight, int kDrawnHeight, int kFirstRow = 0>
constexpr GlyphTable<kHeight> BuildGlyphTable(
    const char* const (&drawing)[fontDrawnGlyphs * kDrawnHeight]) {
    static_assert(kFirstRow >= 0 && kFirstRow + kHeight <= kDrawnHeight);
    GlyphTable<kHeight> table{};
    for (int glyph = 0; glyph < fontDrawnGlyphs; ++glyph) {
        for (int drawnRow = 0; drawnRow < kDrawnHeight; ++drawnRow) {
            const char* text = drawing[glyph * kDrawnHeight + drawnRow];
            uint8_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                if (text[k] == '#') {
                    bits = static_cast<uint8_t>(bits | (0x80 >> k));
                } else if (text[k] != '.') {
                    throw "a glyph row holds only '#' and '.'";
                }
            }
            if (text[8] != '\0') {
                throw "a glyph row is eight pixels wide";
            }
            const int row = drawnRow - kFirstRow;
            if (row >= 0 && row < kHeight) {
                table[static_cast<std::size_t>(fontFirstCode + glyph) * kHeight + row] = bits;
            } else if (bits != 0) {
                throw "a row cut off the drawing must be blank";
            }
        }
    }
    return table;
}

// Defined in font_8x8.cpp and font_8x16.cpp; use FontTable() to reach them.
extern const GlyphTable<8> fontTable8x8;
extern const GlyphTable<16> fontTable8x16;
extern const GlyphTable<14> fontTable8x14;
