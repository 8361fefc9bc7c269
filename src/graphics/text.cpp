// Text in the built-in character sets: one line of 8-pixel-wide glyph cells.
#include "graphics/text.h"

#include <bit>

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
    int64_t ink, paper;           // stored colours, -1 where left alone
};

// One cell, cut to the clip rectangle once; inside it every pixel is plotted
// on its own, which is what pixel-by-pixel clipping comes to. Returns the
// offset of the last byte written, or -1.
template <int kBytes>
int64_t DrawCell(const TextJob& job, uint8_t code, int32_t cellLeft, int32_t colFrom,
                 int32_t colTo) {
    // Columns that get a pixel whatever the glyph, by colour.
    const uint32_t visible = (0xFFu >> colFrom) & (0xFFu << (7 - colTo)) & 0xFFu;
    const uint8_t* glyph = job.font + static_cast<int64_t>(code) * job.glyphHeight;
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

template <int kBytes>
int64_t DrawCells(const TextJob& job, int32_t x, const uint8_t* text) {
    int32_t left = x;
    int64_t lastByte = -1;
    for (const uint8_t* c = text; *c != 0; ++c) {
        const int32_t cellLeft = left;
        if (cellLeft >= videoMode.clipRight)
            break;  // the rest lies beyond the right edge
        left += videoMode.glyphWidth;
        const int32_t colFrom = cellLeft < videoMode.clipLeft ? videoMode.clipLeft - cellLeft : 0;
        int32_t colTo = 7;
        if (cellLeft + colTo >= videoMode.clipRight)
            colTo = videoMode.clipRight - 1 - cellLeft;
        if (colFrom > colTo)
            continue;
        const int64_t last = DrawCell<kBytes>(job, *c, cellLeft, colFrom, colTo);
        if (last >= 0)
            lastByte = last;
    }
    return lastByte;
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
            lastByte = DrawCells<1>(job, x, codes);
            break;
        case 2:
            lastByte = DrawCells<2>(job, x, codes);
            break;
        case 3:
            lastByte = DrawCells<3>(job, x, codes);
            break;
        default:
            lastByte = DrawCells<4>(job, x, codes);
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
