// Text in the built-in character sets: one line of 8-pixel-wide glyph cells.
#include "graphics/text.h"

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

}  // namespace

void DrawText(int16_t x, int16_t y, const char* text, ColourValue foreground,
              ColourValue background) {
    const uint8_t* font = videoMode.font;
    const int32_t glyphHeight = videoMode.glyphHeight;
    if (text == nullptr || font == nullptr || glyphHeight <= 0)
        return;
    const int64_t ink = TextColour(foreground), paper = TextColour(background);
    if (ink < 0 && paper < 0)
        return;
    const gfx::Page page = gfx::ActivePage();
    const int64_t bpp = page.bytesPerPixel;

    // Each cell is cut to the clip rectangle once; inside it every pixel is
    // plotted on its own, which is what pixel-by-pixel clipping comes to.
    const int32_t top = y;
    const int32_t rowFrom = top < videoMode.clipTop ? videoMode.clipTop - top : 0;
    int32_t rowTo = glyphHeight - 1;
    if (top + rowTo >= videoMode.clipBottom)
        rowTo = videoMode.clipBottom - 1 - top;
    int32_t left = x;
    int64_t lastByte = -1;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c != 0; ++c) {
        const int32_t cellLeft = left;
        if (cellLeft >= videoMode.clipRight)
            break;  // the rest lies beyond the right edge
        left += videoMode.glyphWidth;
        int32_t colFrom = cellLeft < videoMode.clipLeft ? videoMode.clipLeft - cellLeft : 0;
        int32_t colTo = 7;
        if (cellLeft + colTo >= videoMode.clipRight)
            colTo = videoMode.clipRight - 1 - cellLeft;
        if (colFrom > colTo || rowFrom > rowTo)
            continue;
        const uint8_t* glyph = font + static_cast<int64_t>(*c) * glyphHeight;
        for (int32_t r = rowFrom; r <= rowTo; ++r) {
            const uint32_t bits = glyph[r];
            int64_t offset = gfx::PixelOffset(page, cellLeft + colFrom, top + r);
            for (int32_t k = colFrom; k <= colTo; ++k, offset += bpp) {
                const int64_t colour = (bits >> (7 - k)) & 1 ? ink : paper;
                if (colour < 0 || gfx::PixelsInMemory(page, offset, 1) != 1)
                    continue;
                gfx::StorePixel(page.memory + offset, static_cast<uint32_t>(colour), bpp);
                lastByte = offset + bpp - 1;
            }
        }
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

void PrintText(const int16_t& x, const int16_t& y, const std::string& text,
               const ColourValue& foreground, const ColourValue& background) {
    // c_str() supplies the terminating zero; an embedded zero ends the text there.
    DrawText(x, y, text.c_str(), foreground, background);
}
