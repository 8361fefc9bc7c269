// Pixel rows for the image reader and writer, and the row converters.
#include "graphics/rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "graphics/framebuffer.h"

namespace {

// Keyed rows in the 32-bit format compare the colour bytes only and store the
// pixel with its top byte cleared.
void CopyKeyedColourBytes(uint8_t* destination, const uint8_t* source, int64_t count,
                          uint32_t key) {
    for (int64_t i = 0; i < count; ++i, source += 4, destination += 4) {
        const uint32_t value = gfx::LoadPixel(source, 3);
        if (value != key)
            gfx::StorePixel(destination, value, 4);
    }
}

// The part of row y from x1 to x2 (either order) that lies inside the bounds
// [minX, endX) x [minY, endY), in video memory and within a caller's buffer of
// bufferSize bytes. count <= 0 when nothing of it is left.
struct RowSpan {
    int64_t offset = 0;  // of the first pixel in video memory
    int64_t count = 0;   // pixels
    int64_t skip = 0;    // pixels at the start of the buffer outside the bounds
};

RowSpan ClipRow(const gfx::Page& page, int16_t y, int16_t x1, int16_t x2, int32_t minX,
                int32_t endX, int32_t minY, int32_t endY, size_t bufferSize) {
    RowSpan span;
    int32_t left = x1, right = x2;
    if (left > right)
        std::swap(left, right);
    if (right >= endX)
        right = endX - 1;
    if (left < minX) {
        span.skip = minX - left;
        left = minX;
    }
    if (right < minX || left >= endX || y < minY || y >= endY || left > right)
        return span;
    const int64_t bpp = page.bytesPerPixel;
    // Only the pixels the caller's buffer really holds are touched.
    int64_t count = right - left + 1;
    const int64_t held = static_cast<int64_t>(bufferSize / static_cast<size_t>(bpp)) - span.skip;
    if (count > held)
        count = held;
    span.offset = gfx::PixelOffset(page, left, y);
    span.count = gfx::PixelsInMemory(page, span.offset, count);
    return span;
}

// key < 0 puts every pixel; otherwise pixels equal to key are left out.
void PutRowWithKey(int16_t y, int16_t x1, int16_t x2, const uint8_t* source, size_t sourceSize,
                   int32_t key) {
    if (source == nullptr)
        return;
    const gfx::Page page = gfx::ActivePage();
    const RowSpan span = ClipRow(page, y, x1, x2, videoMode.clipLeft, videoMode.clipRight,
                                 videoMode.clipTop, videoMode.clipBottom, sourceSize);
    if (span.count <= 0)
        return;
    const int64_t bpp = page.bytesPerPixel;
    uint8_t* destination = page.memory + span.offset;
    const uint8_t* from = source + span.skip * bpp;
    if (key < 0) {
        std::memcpy(destination, from, static_cast<size_t>(span.count * bpp));
    } else if (bpp == 4) {
        CopyKeyedColourBytes(destination, from, span.count, static_cast<uint32_t>(key));
    } else {
        gfx::CopyKeyedPixels(destination, from, span.count, static_cast<uint32_t>(key), bpp);
    }
    gfx::TouchByte(span.offset + span.count * bpp - 1);
}

}  // namespace

void PutRow(int16_t y, int16_t x1, int16_t x2, const uint8_t* source, size_t sourceSize) {
    PutRowWithKey(y, x1, x2, source, sourceSize, videoMode.transparentKey);
}

void PutRowOpaque(int16_t y, int16_t x1, int16_t x2, const uint8_t* source, size_t sourceSize) {
    PutRowWithKey(y, x1, x2, source, sourceSize, -1);
}

void PutRowsOpaque(int16_t y, int16_t x1, int16_t x2, int16_t count, const uint8_t* source,
                   size_t sourceSize) {
    if (source == nullptr)
        return;
    const gfx::Page page = gfx::ActivePage();
    const int64_t bpp = page.bytesPerPixel;
    const size_t rowBytes =
        static_cast<size_t>((x1 < x2 ? x2 - x1 : x1 - x2) + 1) * static_cast<size_t>(bpp);
    // The lines inside the clip rectangle, when the source holds them all:
    // cut alike, and at one pitch from each other whenever the first and the
    // last lie in video memory, so located once.
    const int32_t first = std::max<int32_t>(y, videoMode.clipTop);
    const int32_t last = std::min<int32_t>(y + count - 1, videoMode.clipBottom - 1);
    if (first <= last && y + count - 1 <= INT16_MAX && page.bytesPerLine > 0 &&
        static_cast<size_t>(last - y + 1) * rowBytes <= sourceSize) {
        const auto clip = [&](int32_t line) {
            return ClipRow(page, static_cast<int16_t>(line), x1, x2, videoMode.clipLeft,
                           videoMode.clipRight, videoMode.clipTop, videoMode.clipBottom,
                           sourceSize - static_cast<size_t>(line - y) * rowBytes);
        };
        const RowSpan top = clip(first), bottom = clip(last);
        if (top.count > 0 && top.count == bottom.count && top.skip == bottom.skip &&
            bottom.offset == top.offset + (last - first) * page.bytesPerLine) {
            const size_t bytes = static_cast<size_t>(top.count * bpp);
            const uint8_t* from = source + static_cast<size_t>(first - y) * rowBytes +
                                  static_cast<size_t>(top.skip * bpp);
            uint8_t* to = page.memory + top.offset;
            for (int32_t line = first; line <= last; ++line, from += rowBytes) {
                gfx::CopyLine(to, from, static_cast<int64_t>(bytes));
                to += page.bytesPerLine;
            }
            gfx::TouchByte(bottom.offset + top.count * bpp - 1);
            return;
        }
    }
    int64_t lastByte = -1;
    size_t at = 0;
    for (int32_t line = y; line < y + count && at < sourceSize; ++line, at += rowBytes) {
        const RowSpan span =
            ClipRow(page, static_cast<int16_t>(line), x1, x2, videoMode.clipLeft,
                    videoMode.clipRight, videoMode.clipTop, videoMode.clipBottom, sourceSize - at);
        if (span.count <= 0)
            continue;
        std::memcpy(page.memory + span.offset, source + at + static_cast<size_t>(span.skip * bpp),
                    static_cast<size_t>(span.count * bpp));
        lastByte = span.offset + span.count * bpp - 1;
    }
    if (lastByte >= 0)
        gfx::TouchByte(lastByte);
}

void GetRow(int16_t y, int16_t x1, int16_t x2, uint8_t* destination, size_t destinationSize) {
    if (destination == nullptr)
        return;
    const gfx::Page page = gfx::ActivePage();
    const RowSpan span =
        ClipRow(page, y, x1, x2, 0, videoMode.width, 0, videoMode.height, destinationSize);
    if (span.count <= 0)
        return;
    const int64_t bpp = page.bytesPerPixel;
    std::memcpy(destination + span.skip * bpp, page.memory + span.offset,
                static_cast<size_t>(span.count * bpp));
    gfx::TouchByte(span.offset + span.count * bpp - 1);
}

void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const uint8_t* s = source;
    uint8_t* d = destination;
    switch (videoMode.bitsPerPixel) {
        case 32:
            for (uint32_t i = 0; i < count; ++i, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
            return;
        case 24:
            std::memcpy(d, s, static_cast<size_t>(count) * 3);
            return;
        case 16:
            for (uint32_t i = 0; i < count; ++i, s += 3, d += 2) {
                gfx::StorePixel(d, ((s[2] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[0] >> 3), 2);
            }
            return;
        case 15:
            for (uint32_t i = 0; i < count; ++i, s += 3, d += 2) {
                gfx::StorePixel(d, ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3), 2);
            }
            return;
        default:
            return;  // 8-bit rows are never converted
    }
}

namespace {

// Bytes of a table entry that make one pixel; 0 in the 8-bit format.
int64_t EntryBytes() {
    switch (videoMode.bitsPerPixel) {
        case 32:
            return 4;
        case 24:
            return 3;
        case 15:
        case 16:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

namespace {

static_assert(std::endian::native == std::endian::little, "stored pixels are little-endian words");

// One loop per pixel size, so that the store is a fixed-size copy the
// compiler can keep in a register: these run for every row of every picture.
template <int64_t kBytes>
void IndexedRow(const int32_t* table, uint8_t* destination, const uint8_t* source, uint16_t count) {
    uint32_t i = 0;
    if constexpr (kBytes == 2) {
        // Eight pixels at a time, all loads of a group before its one 16-byte
        // store. A store through a byte pointer could change the row or the
        // table, so pixel by pixel every load comes after a store; when the
        // processor takes such loads to depend on the stores (it did, with
        // the buffers at some addresses), each waits for the store before it
        // and a picture took twice as long.
        for (; i + 8 <= count; i += 8, destination += 16) {
            uint16_t words[8];
            for (int k = 0; k < 8; ++k)
                words[k] = static_cast<uint16_t>(table[source[i + k]]);
            std::memcpy(destination, words, 16);
        }
    }
    for (; i < count; ++i, destination += kBytes) {
        const uint32_t value = static_cast<uint32_t>(table[source[i]]);
        if constexpr (kBytes == 2) {
            const uint16_t word = static_cast<uint16_t>(value);
            std::memcpy(destination, &word, 2);
        } else if constexpr (kBytes == 4) {
            std::memcpy(destination, &value, 4);
        } else {
            gfx::StorePixel(destination, value, kBytes);
        }
    }
}

}  // namespace

void ConvertIndexedRow(const int32_t* table, uint8_t* destination, const uint8_t* source,
                       uint16_t count) {
    switch (EntryBytes()) {
        case 2:
            IndexedRow<2>(table, destination, source, count);
            break;
        case 3:
            IndexedRow<3>(table, destination, source, count);
            break;
        case 4:
            IndexedRow<4>(table, destination, source, count);
            break;
        default:
            break;  // 8-bit pages take index rows as they are
    }
}

void ConvertNibbleRow(const int32_t* table, uint8_t* destination, const uint8_t* source,
                      uint16_t count) {
    const int64_t bytes = EntryBytes();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t pair = source[i / 2];
        const uint8_t index = (i % 2 == 0) ? pair >> 4 : pair & 0x0F;
        if (bytes == 0) {
            destination[i] = index;  // 8-bit pages take the index itself
        } else {
            gfx::StorePixel(destination + i * bytes, static_cast<uint32_t>(table[index]), bytes);
        }
    }
}

uint16_t RotateLeft16(uint16_t value, int16_t count) {
    const unsigned n = static_cast<unsigned>(count) & 15;
    if (n == 0)
        return value;
    return static_cast<uint16_t>((value << n) | (value >> (16 - n)));
}
