// Inside the graphics layer: where the pixels of the active page live in video
// memory, and the loads, stores, fills and copies of stored pixels.
//
// Offsets are worked out in 64 bits and every access is checked against the
// size of video memory, whatever the mode record says: a record that
// disagrees with the memory (a mode list that lies, a test that edits the
// record) may draw nothing, but never outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/video.h"
#include "platform/platform.h"

namespace gfx {

// The active page as the drawing code sees it, taken once per call.
struct Page {
    uint8_t* memory;
    size_t size;
    int64_t bytesPerLine;
    int64_t bytesPerPixel;
    int64_t originY;  // first video-memory line of the active page
};

inline Page ActivePage() {
    Page page;
    page.memory = PlatformVideoMemory();
    page.size = page.memory == nullptr ? 0 : PlatformVideoMemorySize();
    page.bytesPerLine = videoMode.bytesPerLine;
    page.bytesPerPixel =
        videoMode.bytesPerPixel >= 1 && videoMode.bytesPerPixel <= 4 ? videoMode.bytesPerPixel : 1;
    // Worked out from the page number rather than the 16-bit pageOriginY so
    // that tall modes with many pages still land on the right line.
    page.originY = static_cast<int64_t>(videoMode.activePage) * videoMode.height;
    return page;
}

// Byte offset of pixel (x, y) of the active page.
inline int64_t PixelOffset(const Page& page, int32_t x, int32_t y) {
    return (y + page.originY) * page.bytesPerLine + x * page.bytesPerPixel;
}

// How many of count pixels starting at offset lie inside video memory.
inline int64_t PixelsInMemory(const Page& page, int64_t offset, int64_t count) {
    if (offset < 0 || count <= 0 || static_cast<uint64_t>(offset) >= page.size)
        return 0;
    const int64_t room = (static_cast<int64_t>(page.size) - offset) / page.bytesPerPixel;
    return count < room ? count : room;
}

// The bank window follows the last byte touched, as it would on an adapter
// seen through a 64 KB window. Flat memory needs no switching, so this is
// bookkeeping only.
inline void TouchByte(int64_t offset) {
    const uint32_t bank = static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 16);
    videoMode.windowPosition = static_cast<uint16_t>(bank << videoMode.bankShift);
}

// Loads and stores of one stored pixel, least significant byte first.
inline uint32_t LoadPixel(const uint8_t* p, int64_t bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1:
            return p[0];
        case 2:
            return static_cast<uint32_t>(p[0] | (p[1] << 8));
        case 3:
            return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        default:
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
}

inline void StorePixel(uint8_t* p, uint32_t value, int64_t bytesPerPixel) {
    for (int64_t i = 0; i < bytesPerPixel; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

template <typename Word>
inline void FillWords(uint8_t* p, Word value, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(p + i * static_cast<int64_t>(sizeof(Word)), &value, sizeof(Word));
    }
}

// count copies of a stored pixel, as a block.
inline void FillPixels(uint8_t* p, uint32_t value, int64_t count, int64_t bytesPerPixel) {
    if (count <= 0)
        return;
    switch (bytesPerPixel) {
        case 1:
            std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
            return;
        case 2:
            if ((value & 0xFF) == ((value >> 8) & 0xFF)) {
                std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(count) * 2);
            } else {
                FillWords<uint16_t>(p, static_cast<uint16_t>(value), count);
            }
            return;
        case 3: {
            // B, G, R repeated: lay down one run of 16 pixels, then copy it.
            uint8_t run[48];
            for (int i = 0; i < 16; ++i)
                StorePixel(run + 3 * i, value, 3);
            int64_t bytes = count * 3;
            while (bytes >= 48) {
                std::memcpy(p, run, 48);
                p += 48;
                bytes -= 48;
            }
            std::memcpy(p, run, static_cast<size_t>(bytes));
            return;
        }
        default:
            FillWords<uint32_t>(p, value, count);
            return;
    }
}

// Copies count stored pixels, leaving those equal to key alone.
template <int kBytes>
inline void CopyKeyed(uint8_t* destination, const uint8_t* source, int64_t count, uint32_t key) {
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t value = LoadPixel(source, kBytes);
        if (value != key)
            StorePixel(destination, value, kBytes);
        destination += kBytes;
        source += kBytes;
    }
}

inline void CopyKeyedPixels(uint8_t* destination, const uint8_t* source, int64_t count,
                            uint32_t key, int64_t bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1:
            CopyKeyed<1>(destination, source, count, key);
            return;
        case 2:
            CopyKeyed<2>(destination, source, count, key);
            return;
        case 3:
            CopyKeyed<3>(destination, source, count, key);
            return;
        default:
            CopyKeyed<4>(destination, source, count, key);
            return;
    }
}

}  // namespace gfx
