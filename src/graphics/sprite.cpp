// Sprite capture and drawing with the transparent key.
#include "graphics/sprite.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "graphics/framebuffer.h"

namespace {

constexpr size_t kHeaderBytes = 4;

void WriteWord(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t ReadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

}  // namespace

void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer, size_t bufferSize) {
    int32_t left = x1, right = x2, top = y1, bottom = y2;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (right < 0 || bottom < 0)
        return;
    if (buffer == nullptr || bufferSize < kHeaderBytes)
        return;
    // The header records the whole request, before any clipping.
    WriteWord(buffer, static_cast<uint32_t>(right - left));
    WriteWord(buffer + 2, static_cast<uint32_t>(bottom - top));

    const gfx::Page page = gfx::ActivePage();
    const int64_t rowBytes = static_cast<int64_t>(right - left + 1) * page.bytesPerPixel;
    const int32_t width = videoMode.width, height = videoMode.height;
    int64_t skip = 0;  // pixels at the start of each buffer row left as they were
    if (right >= width)
        right = width - 1;
    if (left < 0) {
        skip = -left;
        left = 0;
    }
    if (left >= width || top >= height)
        return;

    const int64_t available = static_cast<int64_t>(bufferSize - kHeaderBytes);
    const int32_t firstRow = top < 0 ? 0 : top;
    const int32_t lastRow = bottom < height ? bottom : height - 1;
    int64_t lastByte = -1;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const int64_t at = (y - top) * rowBytes + skip * page.bytesPerPixel;
        if (at >= available)
            break;
        int64_t count = right - left + 1;
        const int64_t room = (available - at) / page.bytesPerPixel;
        if (count > room)
            count = room;
        const int64_t offset = gfx::PixelOffset(page, left, y);
        count = gfx::PixelsInMemory(page, offset, count);
        if (count <= 0)
            continue;
        std::memcpy(buffer + kHeaderBytes + at, page.memory + offset,
                    static_cast<size_t>(count * page.bytesPerPixel));
        lastByte = offset + count * page.bytesPerPixel - 1;
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

namespace {

// A width x rows rectangle at (x, y) cut to the clip rectangle: its visible
// part, and how many of its columns and rows fall before it. False when
// nothing of it is visible.
struct Visible {
    int64_t left, top, right, bottom, skipX, skipY;
};

bool ClipToPage(int64_t x, int64_t y, int64_t width, int64_t rows, Visible& v) {
    v.left = x;
    v.top = y;
    v.right = x + width - 1;
    v.bottom = y + rows - 1;
    v.skipX = v.skipY = 0;
    const int64_t clipLeft = videoMode.clipLeft, clipTop = videoMode.clipTop;
    const int64_t clipRight = videoMode.clipRight, clipBottom = videoMode.clipBottom;
    if (v.right < clipLeft || v.bottom < clipTop)
        return false;
    if (v.right >= clipRight)
        v.right = clipRight - 1;
    if (v.left < clipLeft) {
        v.skipX = clipLeft - v.left;
        v.left = clipLeft;
    }
    if (v.left >= clipRight || v.top >= clipBottom || v.left > v.right)
        return false;
    if (v.top < clipTop) {
        v.skipY = clipTop - v.top;
        v.top = clipTop;
    }
    if (v.bottom >= clipBottom)
        v.bottom = clipBottom - 1;
    return true;
}

// key < 0 puts every pixel; otherwise pixels equal to key are left out.
void PutSpriteWithKey(int16_t x, int16_t y, const uint8_t* buffer, size_t bufferSize, int32_t key) {
    if (buffer == nullptr || bufferSize < kHeaderBytes)
        return;
    const gfx::Page page = gfx::ActivePage();
    const int64_t width = static_cast<int64_t>(ReadWord(buffer)) + 1;
    const int64_t rowBytes = width * page.bytesPerPixel;
    // A header that claims more rows than the buffer holds draws the rows it has.
    int64_t rows = static_cast<int64_t>(ReadWord(buffer + 2)) + 1;
    const int64_t rowsHeld = static_cast<int64_t>(bufferSize - kHeaderBytes) / rowBytes;
    if (rows > rowsHeld)
        rows = rowsHeld;
    if (rows <= 0)
        return;

    Visible v{};
    if (!ClipToPage(x, y, width, rows, v))
        return;
    const int64_t left = v.left, top = v.top, right = v.right, bottom = v.bottom;
    const int64_t skipX = v.skipX, skipY = v.skipY;

    const uint8_t* source = buffer + kHeaderBytes + skipY * rowBytes + skipX * page.bytesPerPixel;
    const int64_t bpp = page.bytesPerPixel;
    // Rows between two that lie wholly in video memory do too: a sprite
    // whose first and last rows do (all of the game's but those cut by the
    // end of memory) is checked once, not row by row, and its rows go
    // straight to the copy of their format.
    const int64_t pixels = right - left + 1;
    const int64_t firstOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(top));
    const int64_t lastOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(bottom));
    if (page.bytesPerLine > 0 && gfx::PixelsInMemory(page, firstOffset, pixels) == pixels &&
        gfx::PixelsInMemory(page, lastOffset, pixels) == pixels) {
        uint8_t* destination = page.memory + firstOffset;
        const int64_t rowsShown = bottom - top + 1;
        if (key < 0) {
            for (int64_t n = 0; n < rowsShown; ++n)
                gfx::CopyBytes(destination + n * page.bytesPerLine, source + n * rowBytes,
                               pixels * bpp);
        } else if (bpp == 2) {
            for (int64_t n = 0; n < rowsShown; ++n)
                gfx::CopyKeyed<2>(destination + n * page.bytesPerLine, source + n * rowBytes,
                                  pixels, static_cast<uint32_t>(key));
        } else {
            for (int64_t n = 0; n < rowsShown; ++n)
                gfx::CopyKeyedPixels(destination + n * page.bytesPerLine, source + n * rowBytes,
                                     pixels, static_cast<uint32_t>(key), bpp);
        }
        gfx::TouchByte(lastOffset + pixels * bpp - 1);
        return;
    }
    int64_t lastByte = -1;
    for (int64_t row = top; row <= bottom; ++row, source += rowBytes) {
        const int64_t offset =
            gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(row));
        const int64_t count = gfx::PixelsInMemory(page, offset, right - left + 1);
        if (count <= 0)
            continue;
        uint8_t* destination = page.memory + offset;
        if (key < 0) {
            gfx::CopyBytes(destination, source, count * bpp);
        } else {
            gfx::CopyKeyedPixels(destination, source, count, static_cast<uint32_t>(key), bpp);
        }
        lastByte = offset + count * bpp - 1;
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

// Whether every one of count buffers holds a whole sprite of the first one's
// size; width and rows are set from the first header.
bool AllOfOneSize(const uint8_t* const* buffers, size_t count, size_t bufferSize,
                  int64_t bytesPerPixel, int64_t& width, int64_t& rows) {
    if (buffers[0] == nullptr || bufferSize < kHeaderBytes)
        return false;
    width = static_cast<int64_t>(ReadWord(buffers[0])) + 1;
    rows = static_cast<int64_t>(ReadWord(buffers[0] + 2)) + 1;
    if (static_cast<uint64_t>(width * rows * bytesPerPixel) > bufferSize - kHeaderBytes)
        return false;
    for (size_t k = 1; k < count; ++k) {
        if (buffers[k] == nullptr || std::memcmp(buffers[k], buffers[0], kHeaderBytes) != 0)
            return false;
    }
    return true;
}

// Line `line` (a byte offset into each buffer) of count sprites side by side.
template <size_t kRowBytes>
void CopyWholeRows(uint8_t* destination, const uint8_t* const* buffers, size_t count,
                   int64_t line) {
    for (size_t n = 0; n < count; ++n, destination += kRowBytes)
        std::memcpy(destination, buffers[n] + line, kRowBytes);
}

}  // namespace

void PutSpriteRunOpaque(int16_t x, int16_t y, const uint8_t* const* buffers, size_t count,
                        size_t bufferSize) {
    if (buffers == nullptr || count == 0)
        return;
    const gfx::Page page = gfx::ActivePage();
    const int64_t bpp = page.bytesPerPixel;
    int64_t width = 0, rows = 0;
    if (!AllOfOneSize(buffers, count, bufferSize, bpp, width, rows) ||
        x + static_cast<int64_t>(count) * width - 1 > INT16_MAX) {
        // One by one, at the positions the caller's 16-bit arithmetic gives.
        for (size_t k = 0; k < count; ++k)
            PutSpriteWithKey(static_cast<int16_t>(x + static_cast<int64_t>(k) * width), y,
                             buffers[k], bufferSize, -1);
        return;
    }
    // The run as one rectangle, clipped as one sprite would be.
    Visible v{};
    if (!ClipToPage(x, y, static_cast<int64_t>(count) * width, rows, v))
        return;
    const int64_t top = y, left = v.left, right = v.right, bottom = v.bottom, skipX = v.skipX;
    const int64_t firstRow = v.top;
    // The first visible pixel of a line lies in the same sprite, at the same
    // column, on every line; so does the last while every line lies wholly
    // in video memory, and the cut of a line into sprites is the same for all.
    const size_t firstSprite = static_cast<size_t>(skipX / width);
    const int64_t firstColumn = skipX % width;
    const int64_t rowBytes = width * bpp;
    const int64_t visible = right - left + 1;
    const int64_t firstOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(firstRow));
    const int64_t lastOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(bottom));
    int64_t lastByte = -1;
    if (page.bytesPerLine > 0 && gfx::PixelsInMemory(page, firstOffset, visible) == visible &&
        gfx::PixelsInMemory(page, lastOffset, visible) == visible) {
        // Lines between two that lie in memory do too, and every line is cut
        // into the same pieces: worked out once for the run.
        const bool head = firstColumn > 0 || visible < width;
        const int64_t headPixels =
            !head ? 0 : (width - firstColumn < visible ? width - firstColumn : visible);
        const size_t whole = static_cast<size_t>((visible - headPixels) / width);
        const int64_t tailBytes =
            (visible - headPixels - static_cast<int64_t>(whole) * width) * bpp;
        const size_t wholeFrom = firstSprite + (head ? 1 : 0);
        const int64_t headBytes = headPixels * bpp,
                      wholeBytes = static_cast<int64_t>(whole) * rowBytes;
        int64_t line = (firstRow - top) * rowBytes + static_cast<int64_t>(kHeaderBytes);
        for (int64_t offset = firstOffset; offset <= lastOffset;
             offset += page.bytesPerLine, line += rowBytes) {
            uint8_t* destination = page.memory + offset;
            if (head)
                gfx::CopyBytes(destination, buffers[firstSprite] + line + firstColumn * bpp,
                               headBytes);
            destination += headBytes;
            if (rowBytes == 20) {
                CopyWholeRows<20>(destination, buffers + wholeFrom, whole, line);
            } else {
                for (size_t n = 0; n < whole; ++n)
                    gfx::CopyBytes(destination + n * static_cast<size_t>(rowBytes),
                                   buffers[wholeFrom + n] + line, rowBytes);
            }
            if (tailBytes > 0)
                gfx::CopyBytes(destination + wholeBytes, buffers[wholeFrom + whole] + line,
                               tailBytes);
        }
        lastByte = lastOffset + visible * bpp - 1;
    } else {
        // Lines past the end of memory are cut short or left out, one by one.
        for (int64_t row = firstRow; row <= bottom; ++row) {
            const int64_t offset =
                gfx::PixelOffset(page, static_cast<int32_t>(left), static_cast<int32_t>(row));
            int64_t pixels = gfx::PixelsInMemory(page, offset, visible);
            if (pixels <= 0)
                continue;
            lastByte = offset + pixels * bpp - 1;
            uint8_t* destination = page.memory + offset;
            const int64_t line = (row - top) * rowBytes + static_cast<int64_t>(kHeaderBytes);
            int64_t column = firstColumn;
            for (size_t k = firstSprite; pixels > 0; ++k) {
                const int64_t take = width - column < pixels ? width - column : pixels;
                gfx::CopyBytes(destination, buffers[k] + line + column * bpp, take * bpp);
                destination += take * bpp;
                pixels -= take;
                column = 0;
            }
        }
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

void PutSprite(int16_t x, int16_t y, const uint8_t* buffer, size_t bufferSize) {
    PutSpriteWithKey(x, y, buffer, bufferSize, videoMode.transparentKey);
}

void PutSpriteOpaque(int16_t x, int16_t y, const uint8_t* buffer, size_t bufferSize) {
    PutSpriteWithKey(x, y, buffer, bufferSize, -1);
}

void SetTransparentColour(ColourValue colour) {
    const bool packs = videoMode.bitsPerPixel == 15 || videoMode.bitsPerPixel == 16;
    videoMode.transparentKey = colour != -1 && packs ? PackColour(colour) : colour;
}
