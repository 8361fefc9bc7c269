// Inside the graphics layer: where the pixels of the active page live in video
// memory, and the loads, stores, fills and copies of stored pixels.
//
// Offsets are worked out in 64 bits and every access is checked against the
// size of video memory, whatever the mode record says: a record that
// disagrees with the memory (a mode list that lies, a test that edits the
// record) may draw nothing, but never outside.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/video.h"
#include "machine/platform.h"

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
    const int64_t left = static_cast<int64_t>(page.size) - offset;
    if (count * page.bytesPerPixel <= left)
        return count;  // the usual case, without a division
    const int64_t room = left / page.bytesPerPixel;
    return count < room ? count : room;
}

// The bank window follows the last byte touched, as it would on an adapter
// seen through a 64 KB window. Flat memory needs no switching, so this is
// bookkeeping only.
inline void TouchByte(int64_t offset) {
    const uint32_t bank = static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 16);
    const unsigned shift = videoMode.bankShift & 15u;  // 0..6 from any real granularity
    videoMode.windowPosition = static_cast<uint16_t>(bank << shift);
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

// A block copy tuned for the short rows of tiles and glyphs: up to 32 bytes
// with two overlapping fixed-size copies each, longer ones by the library.
inline void CopyBytes(uint8_t* destination, const uint8_t* source, int64_t bytes) {
    const size_t n = static_cast<size_t>(bytes);
    if (bytes > 32) {
        std::memcpy(destination, source, n);
    } else if (bytes >= 16) {
        std::memcpy(destination, source, 16);
        std::memcpy(destination + n - 16, source + n - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(destination, source, 8);
        std::memcpy(destination + n - 8, source + n - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(destination, source, 4);
        std::memcpy(destination + n - 4, source + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            destination[i] = source[i];
    }
}

// A block copy for lines of a picture and runs of them (a background's line,
// the part of one between two tiles): 64 bytes at a time in 16-byte pieces,
// the last piece laid over the end again. For the 640-byte lines of the
// playfield this took 0.75 of the time of the library's block copy, whose
// wide stores gained nothing on the machines measured; short runs skip the
// call and its choice of method.
inline void CopyLine(uint8_t* destination, const uint8_t* source, int64_t bytes) {
    if (bytes < 16) {
        CopyBytes(destination, source, bytes);
        return;
    }
    int64_t i = 0;
    for (; i + 64 <= bytes; i += 64)
        std::memcpy(destination + i, source + i, 64);
    for (; i + 16 <= bytes; i += 16)
        std::memcpy(destination + i, source + i, 16);
    if (i < bytes)
        std::memcpy(destination + bytes - 16, source + bytes - 16, 16);
}

// A stored pixel repeated over 64 bytes (48 for 3-byte pixels, so that the
// run holds whole pixels), made once per drawing call and laid down per row.
struct PixelRun {
    uint8_t bytes[64];
    int64_t size;
    bool uniform;  // every byte the same: a plain memset does
};

inline PixelRun MakeRun(uint32_t value, int64_t bytesPerPixel) {
    PixelRun run;
    if (bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4) {
        // The pixel repeated over a 32-bit word, laid down sixteen times:
        // every box, span and column makes one, and a byte at a time it was
        // a sixth of the playfield's boxes.
        static_assert(std::endian::native == std::endian::little,
                      "stored pixels are little-endian");
        const uint32_t word = bytesPerPixel == 1   ? (value & 0xFFu) * 0x01010101u
                              : bytesPerPixel == 2 ? (value & 0xFFFFu) * 0x00010001u
                                                   : value;
        for (size_t i = 0; i < sizeof run.bytes; i += 4)
            std::memcpy(run.bytes + i, &word, 4);
        run.size = 64;
        run.uniform = word == (word & 0xFFu) * 0x01010101u;
        return run;
    }
    run.size = bytesPerPixel == 3 ? 48 : 64;
    for (int64_t i = 0; i < run.size; i += bytesPerPixel) {
        StorePixel(run.bytes + i, value, bytesPerPixel);
    }
    run.uniform = true;
    for (int64_t i = 1; i < run.size; ++i)
        run.uniform = run.uniform && run.bytes[i] == run.bytes[0];
    return run;
}

// Fills bytes (a whole number of pixels) from p with the run: the first run
// is copied in, then what is already filled is copied onwards, doubling, so
// that long rows go at the speed of the library's block copy.
inline void FillRun(uint8_t* p, const PixelRun& run, int64_t bytes) {
    if (bytes <= 0)
        return;
    if (run.uniform) {
        std::memset(p, run.bytes[0], static_cast<size_t>(bytes));
        return;
    }
    int64_t done = bytes < run.size ? bytes : run.size;
    std::memcpy(p, run.bytes, static_cast<size_t>(done));
    while (done < bytes) {
        const int64_t n = done < bytes - done ? done : bytes - done;
        std::memcpy(p + done, p, static_cast<size_t>(n));
        done += n;
    }
}

// count copies of a stored pixel, as a block.
inline void FillPixels(uint8_t* p, uint32_t value, int64_t count, int64_t bytesPerPixel) {
    if (count <= 0)
        return;
    FillRun(p, MakeRun(value, bytesPerPixel), count * bytesPerPixel);
}

// 16-byte vectors of pixels (a compiler extension of GCC and Clang that
// becomes SSE2 on x86-64 and NEON on ARM).
using Vector8 = uint8_t __attribute__((vector_size(16)));
using Vector16 = uint16_t __attribute__((vector_size(16)));
using Vector32 = uint32_t __attribute__((vector_size(16)));
template <int kBytes>
struct VectorOf;
template <>
struct VectorOf<1> {
    using Type = Vector8;
};
template <>
struct VectorOf<2> {
    using Type = Vector16;
};
template <>
struct VectorOf<4> {
    using Type = Vector32;
};

// Copies count stored pixels, leaving those equal to key alone. Pixels of
// one, two and four bytes are chosen without a branch (the destination is
// rewritten with its own value where the key shows), which keeps patterned
// sprites from paying a misprediction per pixel.
template <int kBytes>
inline void CopyKeyed(uint8_t* destination, const uint8_t* source, int64_t count, uint32_t key) {
    if constexpr (kBytes == 3) {
        for (int64_t i = 0; i < count; ++i, source += 3, destination += 3) {
            const uint32_t value = LoadPixel(source, 3);
            if (value != key)
                StorePixel(destination, value, 3);
        }
    } else {
        using Word = std::conditional_t<kBytes == 1, uint8_t,
                                        std::conditional_t<kBytes == 2, uint16_t, uint32_t>>;
        const Word k = static_cast<Word>(key);
        if (static_cast<uint32_t>(k) != key) {
            std::memcpy(destination, source, static_cast<size_t>(count) * kBytes);
            return;  // a key wider than the pixel matches nothing
        }
        // Sixteen bytes at a time: lanes equal to the key keep the destination.
        // A row that is not a whole number of vectors ends with one vector
        // laid over its last pixels again, loaded before anything is stored
        // (blending twice gives the same pixels, and no load waits on a
        // store it half overlaps).
        using Vector = typename VectorOf<kBytes>::Type;
        constexpr int64_t kLanes = 16 / kBytes;
        const Vector keys = Vector{} + k;
        const auto blend = [&keys](const Vector& s, const Vector& d) {
            const Vector keep = (Vector)(s == keys);
            return (d & keep) | (s & ~keep);
        };
        int64_t i = 0;
        if (count >= kLanes) {
            const int64_t tail = count - kLanes;
            Vector tailSource, tailDestination;
            std::memcpy(&tailSource, source + tail * kBytes, 16);
            std::memcpy(&tailDestination, destination + tail * kBytes, 16);
            for (; i + kLanes <= count; i += kLanes) {
                Vector s, d;
                std::memcpy(&s, source + i * kBytes, 16);
                std::memcpy(&d, destination + i * kBytes, 16);
                d = blend(s, d);
                std::memcpy(destination + i * kBytes, &d, 16);
            }
            if (i < count) {
                const Vector d = blend(tailSource, tailDestination);
                std::memcpy(destination + tail * kBytes, &d, 16);
            }
            return;
        }
        for (; i < count; ++i) {
            Word s, d;
            std::memcpy(&s, source + i * kBytes, kBytes);
            std::memcpy(&d, destination + i * kBytes, kBytes);
            d = s == k ? d : s;
            std::memcpy(destination + i * kBytes, &d, kBytes);
        }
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
