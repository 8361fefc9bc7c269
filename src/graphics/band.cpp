// A block of picture rows with a row of sprites over it, line by line.
#include "graphics/band.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/framebuffer.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"

namespace {

constexpr size_t kHeaderBytes = 4;

uint32_t ReadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

void PieceByPiece(int16_t y, int16_t x1, int16_t x2, int16_t count, const uint8_t* source,
                  size_t sourceSize, const BandSprite* sprites, size_t spriteCount,
                  size_t bufferSize) {
    if (count > 0)
        PutRowsOpaque(y, x1, x2, count, source, sourceSize);
    for (size_t k = 0; k < spriteCount; ++k) {
        if (sprites[k].keyed) {
            PutSprite(sprites[k].x, y, sprites[k].buffer, bufferSize);
        } else {
            PutSpriteOpaque(sprites[k].x, y, sprites[k].buffer, bufferSize);
        }
    }
}

// lines rows of kRowBytes bytes, one after another in the source, down the
// page at its pitch: a whole tile, in fixed-size copies.
template <int64_t kRowBytes>
void CopyTileRows(uint8_t* destination, const uint8_t* source, int64_t lines, int64_t pitch) {
    for (int64_t n = 0; n < lines; ++n, destination += pitch, source += kRowBytes)
        std::memcpy(destination, source, kRowBytes);
}

}  // namespace

void PutBand(int16_t y, int16_t x1, int16_t x2, int16_t count, const uint8_t* source,
             size_t sourceSize, const BandSprite* sprites, size_t spriteCount, size_t bufferSize) {
    const auto fallBack = [&] {
        PieceByPiece(y, x1, x2, count, source, sourceSize, sprites, spriteCount, bufferSize);
    };
    if (source == nullptr || count <= 0 || sprites == nullptr || spriteCount == 0 ||
        bufferSize < kHeaderBytes) {
        fallBack();
        return;
    }
    const gfx::Page page = gfx::ActivePage();
    const int64_t bpp = page.bytesPerPixel;
    const int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int64_t rowBytes = (right - left + 1) * bpp;
    const int64_t clipLeft = videoMode.clipLeft, clipRight = videoMode.clipRight;
    const int64_t first = std::max<int64_t>(y, videoMode.clipTop);
    const int64_t last = std::min<int64_t>(y + count - 1, videoMode.clipBottom - 1);
    // The picture's part of each line; the band as a whole must be held by
    // the source, lie in one 16-bit range of lines and show something.
    const int64_t pictureLeft = std::max(left, clipLeft);
    const int64_t pictureRight = std::min(right, clipRight - 1);
    if (page.bytesPerLine <= 0 || y + count - 1 > INT16_MAX ||
        static_cast<uint64_t>(count) * static_cast<uint64_t>(rowBytes) > sourceSize ||
        first > last || pictureLeft > pictureRight) {
        fallBack();
        return;
    }
    const int64_t skipY = first - y;
    const int32_t key = videoMode.transparentKey;

    // The sprites as tall as the band (so cut by the same lines), and where
    // the lines begin and end with them.
    int64_t lineLeft = pictureLeft, lineRight = pictureRight;
    bool spriteShows = false;
    int64_t lastSpriteRight = 0;  // the right end of the last sprite that shows
    for (size_t k = 0; k < spriteCount; ++k) {
        const BandSprite& sprite = sprites[k];
        if (sprite.buffer == nullptr) {
            fallBack();
            return;
        }
        const int64_t width = static_cast<int64_t>(ReadWord(sprite.buffer)) + 1;
        // Its header says so and the buffer holds those rows (a sprite draws
        // the fewer of the two).
        if (static_cast<int64_t>(ReadWord(sprite.buffer + 2)) + 1 != count ||
            static_cast<uint64_t>(count * width * bpp) > bufferSize - kHeaderBytes) {
            fallBack();
            return;
        }
        const int64_t spriteLeft = std::max<int64_t>(sprite.x, clipLeft);
        const int64_t spriteRight = std::min<int64_t>(sprite.x + width - 1, clipRight - 1);
        if (spriteLeft <= spriteRight) {
            lineLeft = std::min(lineLeft, spriteLeft);
            lineRight = std::max(lineRight, spriteRight);
            spriteShows = true;
            lastSpriteRight = spriteRight;
        }
    }
    // Every line lies wholly in video memory when the first and the last do.
    const int64_t linePixels = lineRight - lineLeft + 1;
    const int64_t firstOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(lineLeft), static_cast<int32_t>(first));
    const int64_t lastOffset =
        gfx::PixelOffset(page, static_cast<int32_t>(lineLeft), static_cast<int32_t>(last));
    if (gfx::PixelsInMemory(page, firstOffset, linePixels) != linePixels ||
        gfx::PixelsInMemory(page, lastOffset, linePixels) != linePixels) {
        fallBack();
        return;
    }

    // In the same order as piece by piece: the picture's lines, then each
    // sprite down all of them.
    uint8_t* const line = page.memory + (firstOffset - lineLeft * bpp);
    const int64_t lines = last - first + 1, pitch = page.bytesPerLine;
    const uint8_t* from = source + skipY * rowBytes + (pictureLeft - left) * bpp;
    const int64_t pictureBytes = (pictureRight - pictureLeft + 1) * bpp;
    for (int64_t n = 0; n < lines; ++n, from += rowBytes)
        gfx::CopyLine(line + n * pitch + pictureLeft * bpp, from, pictureBytes);
    for (size_t k = 0; k < spriteCount; ++k) {
        const BandSprite& sprite = sprites[k];
        const int64_t width = static_cast<int64_t>(ReadWord(sprite.buffer)) + 1;
        const int64_t spriteLeft = std::max<int64_t>(sprite.x, clipLeft);
        const int64_t spriteRight = std::min<int64_t>(sprite.x + width - 1, clipRight - 1);
        if (spriteLeft > spriteRight)
            continue;
        const int64_t spriteRowBytes = width * bpp;
        const uint8_t* row =
            sprite.buffer + kHeaderBytes + skipY * spriteRowBytes + (spriteLeft - sprite.x) * bpp;
        const int64_t bytes = (spriteRight - spriteLeft + 1) * bpp;
        uint8_t* const to = line + spriteLeft * bpp;
        if (sprite.keyed && key >= 0) {
            for (int64_t n = 0; n < lines; ++n)
                gfx::CopyKeyedPixels(to + n * pitch, row + n * spriteRowBytes, bytes / bpp,
                                     static_cast<uint32_t>(key), bpp);
        } else if (bytes == 20 && spriteRowBytes == 20) {
            CopyTileRows<20>(to, row, lines, pitch);
        } else {
            for (int64_t n = 0; n < lines; ++n)
                gfx::CopyBytes(to + n * pitch, row + n * spriteRowBytes, bytes);
        }
    }
    // The bank window ends where drawing piece by piece leaves it: on the
    // last sprite that shows, or else on the picture's last line.
    const int64_t lastRight = spriteShows ? lastSpriteRight : pictureRight;
    gfx::TouchByte(
        gfx::PixelOffset(page, static_cast<int32_t>(lastRight), static_cast<int32_t>(last)) + bpp -
        1);
}
