// Sprite capture and drawing with the transparent key.
#include "graphics/sprite.h"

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

    int64_t left = x, top = y;
    int64_t right = left + width - 1, bottom = top + rows - 1;
    const int64_t clipLeft = videoMode.clipLeft, clipTop = videoMode.clipTop;
    const int64_t clipRight = videoMode.clipRight, clipBottom = videoMode.clipBottom;
    if (right < clipLeft || bottom < clipTop)
        return;
    if (right >= clipRight)
        right = clipRight - 1;
    int64_t skipX = 0, skipY = 0;
    if (left < clipLeft) {
        skipX = clipLeft - left;
        left = clipLeft;
    }
    if (left >= clipRight || top >= clipBottom || left > right)
        return;
    if (top < clipTop) {
        skipY = clipTop - top;
        top = clipTop;
    }
    if (bottom >= clipBottom)
        bottom = clipBottom - 1;

    const uint8_t* source = buffer + kHeaderBytes + skipY * rowBytes + skipX * page.bytesPerPixel;
    const int64_t bpp = page.bytesPerPixel;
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

}  // namespace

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
