// Text in the built-in character sets: one line of 8-pixel-wide glyph cells.
#include "graphics/text.h"

#include <bit>
#include <cstring>

#include "graphics/fonts.h"
#include "graphics/framebuffer.h"

void SelectFont(int16_t set) {
    if (set < 0 || set > 2)
        return;
    videoMode.font = FontTable(set);
    videoMode.glyphWidth = 8;
    videoMode.glyphHeight = FontGlyphHeight(set);
}

namespace {

// The stored form of a text colour, or -1 where that part of a cell is left alone.
int64_t TextColour(ColourValue colour) {
    if (colour == -1)
        return -1;
    const bool packs = videoMode.bitsPerPixel == 15 || videoMode.bitsPerPixel == 16;
    const int32_t packed = packs ? PackColour(colour) : colour;
    return packed < 0 ? -1 : packed;
}

// What one call draws: the cells' common rows and the colours.
struct TextJob {
    gfx::Page page;
    const uint8_t* font;
    int32_t glyphHeight;
    int32_t top, rowFrom, rowTo;  // cell top and the visible glyph rows
    // Taken once: the compiler cannot tell that stores to the page leave the
    // mode record alone, so it would read these again for every cell.
    int64_t clipLeft, clipRight;
    int64_t glyphWidth;
    int64_t ink, paper;  // stored colours, -1 where left alone
};

// One cell, cut to the clip rectangle once; inside it every pixel is plotted
// on its own, which is what pixel-by-pixel clipping comes to. Returns the
// offset of the last byte written, or -1. This is the general road: cells
// cut by the clip rectangle, cells that leave video memory, 3-byte pixels.
template <int kBytes>
int64_t DrawCellByPixel(const TextJob& job, const uint8_t* glyph, int32_t cellLeft, int32_t colFrom,
                        int32_t colTo) {
    // Columns that get a pixel whatever the glyph, by colour.
    const uint32_t visible = (0xFFu >> colFrom) & (0xFFu << (7 - colTo)) & 0xFFu;
    const uint32_t ink = static_cast<uint32_t>(job.ink), paper = static_cast<uint32_t>(job.paper);
    const uint32_t inkMask = job.ink >= 0 ? 0xFFu : 0, paperMask = job.paper >= 0 ? 0xFFu : 0;
    // Offsets grow along a row and down the lines, so the first and the last
    // pixel of the visible cell tell whether all of it lies in video memory.
    const int64_t firstRow = gfx::PixelOffset(job.page, cellLeft, job.top + job.rowFrom);
    const int64_t lastPixel = gfx::PixelOffset(job.page, cellLeft + colTo, job.top + job.rowTo);
    const bool inMemory = gfx::PixelsInMemory(job.page, firstRow + colFrom * kBytes, 1) == 1 &&
                          gfx::PixelsInMemory(job.page, lastPixel, 1) == 1;
    int64_t lastByte = -1;
    int64_t rowStart = firstRow;
    for (int32_t r = job.rowFrom; r <= job.rowTo; ++r, rowStart += job.page.bytesPerLine) {
        const uint32_t bits = glyph[r];
        uint32_t draw = ((bits & inkMask) | (~bits & paperMask)) & visible;
        while (draw != 0) {
            const int k = std::countl_zero(static_cast<uint8_t>(draw));  // leftmost pixel left
            const uint32_t bit = 0x80u >> k;
            draw &= ~bit;
            const int64_t offset = rowStart + k * kBytes;
            if (!inMemory && gfx::PixelsInMemory(job.page, offset, 1) != 1)
                continue;
            gfx::StorePixel(job.page.memory + offset, (bits & bit) ? ink : paper, kBytes);
            lastByte = offset + kBytes - 1;
        }
    }
    return lastByte;
}

// The eight pixels of one glyph row as stored pixels: the word that holds
// them (a 64-bit word of 1-byte pixels, a 16-byte vector of 2-byte ones, two
// vectors of 4-byte ones), how a glyph byte becomes a mask of whole pixels
// (all ones where the bit is set), and the choice between two words by it.
template <int kBytes>
struct CellRow;

template <>
struct CellRow<1> {
    using Word = uint64_t;
    // Bit 7 - k of the glyph byte becomes byte k of the mask.
    static Word Mask(uint32_t bits) {
        const uint64_t spread = ((bits * 0x8040201008040201ull) >> 7) & 0x0101010101010101ull;
        return spread * 0xFFu;
    }
    static Word Splat(uint32_t value) { return 0x0101010101010101ull * (value & 0xFFu); }
    static Word Choose(Word mask, Word set, Word clear) { return (set & mask) | (clear & ~mask); }
};

template <>
struct CellRow<2> {
    using Word = gfx::Vector16;
    static Word Mask(uint32_t bits) {
        const Word lanes = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
        return (Word)(((Word{} + static_cast<uint16_t>(bits)) & lanes) != 0);
    }
    static Word Splat(uint32_t value) { return Word{} + static_cast<uint16_t>(value); }
    static Word Choose(Word mask, Word set, Word clear) { return (set & mask) | (clear & ~mask); }
};

template <>
struct CellRow<4> {
    struct Word {
        gfx::Vector32 left, right;
    };
    static Word Mask(uint32_t bits) {
        const gfx::Vector32 b = gfx::Vector32{} + bits;
        const gfx::Vector32 left = {0x80, 0x40, 0x20, 0x10}, right = {0x08, 0x04, 0x02, 0x01};
        return {(gfx::Vector32)((b & left) != 0), (gfx::Vector32)((b & right) != 0)};
    }
    static Word Splat(uint32_t value) { return {gfx::Vector32{} + value, gfx::Vector32{} + value}; }
    static Word Choose(Word mask, Word set, Word clear) {
        return {(set.left & mask.left) | (clear.left & ~mask.left),
                (set.right & mask.right) | (clear.right & ~mask.right)};
    }
};

template <int kBytes>
typename CellRow<kBytes>::Word LoadRow(const uint8_t* p) {
    typename CellRow<kBytes>::Word w;
    static_assert(sizeof w == 8 * kBytes);
    std::memcpy(&w, p, sizeof w);
    return w;
}

template <int kBytes>
void StoreRow(uint8_t* p, const typename CellRow<kBytes>::Word& w) {
    std::memcpy(p, &w, sizeof w);
}

// Which parts of a cell are drawn: both (every pixel is stored), ink only
// or paper only (the other pixels keep theirs).
enum class Parts { kBoth, kInk, kPaper };

// The pixels a part draws in a glyph row.
template <Parts kParts>
uint32_t DrawnBits(uint32_t bits) {
    if constexpr (kParts == Parts::kBoth)
        return 0xFFu;
    else if constexpr (kParts == Parts::kInk)
        return bits;
    else
        return ~bits & 0xFFu;
}

// A whole cell, all of it inside the clip rectangle and video memory: each
// glyph row is one masked store of its eight pixels, so the cost no longer
// depends on how many pixels the glyph has. Pixels a transparent part leaves
// alone are written back with the value they had. Returns whether any pixel
// was drawn.
template <int kBytes, Parts kParts>
bool DrawWholeCell(const TextJob& job, const uint8_t* glyph, int64_t firstRow) {
    using Row = CellRow<kBytes>;
    const auto ink = Row::Splat(static_cast<uint32_t>(job.ink));
    const auto paper = Row::Splat(static_cast<uint32_t>(job.paper));
    uint8_t* p = job.page.memory + firstRow;
    uint32_t drawn = 0;
    for (int32_t r = job.rowFrom; r <= job.rowTo; ++r, p += job.page.bytesPerLine) {
        const uint32_t bits = glyph[r];
        const auto mask = Row::Mask(bits);
        if constexpr (kParts == Parts::kBoth)
            StoreRow<kBytes>(p, Row::Choose(mask, ink, paper));
        else if constexpr (kParts == Parts::kInk)
            StoreRow<kBytes>(p, Row::Choose(mask, ink, LoadRow<kBytes>(p)));
        else
            StoreRow<kBytes>(p, Row::Choose(mask, LoadRow<kBytes>(p), paper));
        drawn |= DrawnBits<kParts>(bits);
    }
    return drawn != 0;
}

// The offset of the last byte of the last pixel a whole cell drew (the
// rightmost of its lowest drawn row), as pixel-by-pixel plotting leaves the
// bank window; worked out once per call, for the last cell that drew.
template <int kBytes, Parts kParts>
int64_t LastByteOfWholeCell(const TextJob& job, const uint8_t* glyph, int64_t firstRow) {
    for (int32_t r = job.rowTo; r >= job.rowFrom; --r) {
        const uint32_t drawn = DrawnBits<kParts>(glyph[r]);
        if (drawn != 0) {
            const int k = 7 - std::countr_zero(drawn);
            return firstRow + (r - job.rowFrom) * job.page.bytesPerLine + k * kBytes + kBytes - 1;
        }
    }
    return -1;
}

template <int kBytes, Parts kParts>
int64_t DrawCells(const TextJob& job, int32_t x, const uint8_t* text) {
    int64_t left = x;
    int64_t lastByte = -1;
    // The last whole cell that drew, if it came after lastByte's cell.
    const uint8_t* lastGlyph = nullptr;
    int64_t lastFirstRow = 0;
    const int64_t rowSpan = (job.rowTo - job.rowFrom) * job.page.bytesPerLine;
    const int64_t memorySize = static_cast<int64_t>(job.page.size);
    for (const uint8_t* c = text; *c != 0; ++c) {
        const int64_t cellLeft = left;
        if (cellLeft >= job.clipRight)
            break;  // the rest lies beyond the right edge
        left += job.glyphWidth;
        const int32_t colFrom =
            cellLeft < job.clipLeft ? static_cast<int32_t>(job.clipLeft - cellLeft) : 0;
        int32_t colTo = 7;
        if (cellLeft + colTo >= job.clipRight)
            colTo = static_cast<int32_t>(job.clipRight - 1 - cellLeft);
        if (colFrom > colTo)
            continue;
        const uint8_t* glyph = job.font + static_cast<int64_t>(*c) * job.glyphHeight;
        if constexpr (kBytes != 3) {
            // Offsets grow along a row and down the lines, so the first and
            // the last byte of the cell tell whether all of it lies in video
            // memory.
            const int64_t firstRow =
                gfx::PixelOffset(job.page, static_cast<int32_t>(cellLeft), job.top + job.rowFrom);
            if (colFrom == 0 && colTo == 7 && firstRow >= 0 &&
                firstRow + rowSpan + 8 * kBytes <= memorySize) {
                if (DrawWholeCell<kBytes, kParts>(job, glyph, firstRow)) {
                    lastGlyph = glyph;
                    lastFirstRow = firstRow;
                }
                continue;
            }
        }
        const int64_t last =
            DrawCellByPixel<kBytes>(job, glyph, static_cast<int32_t>(cellLeft), colFrom, colTo);
        if (last >= 0) {
            lastByte = last;
            lastGlyph = nullptr;
        }
    }
    if (lastGlyph != nullptr)
        lastByte = LastByteOfWholeCell<kBytes, kParts>(job, lastGlyph, lastFirstRow);
    return lastByte;
}

template <int kBytes>
int64_t DrawCellsOf(const TextJob& job, int32_t x, const uint8_t* text) {
    if (job.ink >= 0 && job.paper >= 0)
        return DrawCells<kBytes, Parts::kBoth>(job, x, text);
    if (job.ink >= 0)
        return DrawCells<kBytes, Parts::kInk>(job, x, text);
    return DrawCells<kBytes, Parts::kPaper>(job, x, text);
}

}  // namespace

void DrawText(int16_t x, int16_t y, const char* text, ColourValue foreground,
              ColourValue background) {
    TextJob job;
    job.font = videoMode.font;
    job.glyphHeight = videoMode.glyphHeight;
    if (text == nullptr || job.font == nullptr || job.glyphHeight <= 0)
        return;
    job.ink = TextColour(foreground);
    job.paper = TextColour(background);
    if (job.ink < 0 && job.paper < 0)
        return;
    job.page = gfx::ActivePage();
    job.clipLeft = videoMode.clipLeft;
    job.clipRight = videoMode.clipRight;
    job.glyphWidth = videoMode.glyphWidth;
    job.top = y;
    job.rowFrom = job.top < videoMode.clipTop ? videoMode.clipTop - job.top : 0;
    job.rowTo = job.glyphHeight - 1;
    if (job.top + job.rowTo >= videoMode.clipBottom)
        job.rowTo = videoMode.clipBottom - 1 - job.top;
    if (job.rowFrom > job.rowTo)
        return;
    const auto* codes = reinterpret_cast<const uint8_t*>(text);
    int64_t lastByte = -1;
    switch (job.page.bytesPerPixel) {
        case 1:
            lastByte = DrawCellsOf<1>(job, x, codes);
            break;
        case 2:
            lastByte = DrawCellsOf<2>(job, x, codes);
            break;
        case 3:
            lastByte = DrawCellsOf<3>(job, x, codes);
            break;
        default:
            lastByte = DrawCellsOf<4>(job, x, codes);
            break;
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

void PrintText(const int16_t& x, const int16_t& y, const std::string& text,
               const ColourValue& foreground, const ColourValue& background) {
    // c_str() supplies the terminating zero; an embedded zero ends the text there.
    DrawText(x, y, text.c_str(), foreground, background);
}
