/*
 * Turns the page on display into rows of 32-bit ARGB pixels, whatever the colour depth of the
 * video mode. ConvertDisplay settles the output size and checks each row against the stored
 * memory, then hands the row to ConvertLine, which picks the unpacking by bits per pixel. Rows or
 * pixels with nothing valid to show come out opaque black, so the whole output is written on every
 * call.
 */
#include "platform/convert.h"

#include <algorithm>

namespace {

// Widens a component to 8 bits by repeating its top bits, so full scale stays
// full scale (31 -> 255, 63 -> 255).
constexpr uint32_t Widen(uint32_t value, int bits) {
    // For 5 bits, 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. The second shift would be
    // negative below 4 bits, so bits must be 4 to 8.
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

constexpr uint32_t Argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void ConvertLine(const DisplaySource& s, const uint8_t* p, int width, uint32_t* out) {
    switch (s.mode.bitsPerPixel) {
        case 8:
            for (int x = 0; x < width; ++x) {
                const auto& e = (*s.palette)[p[x]];
                out[x] = Argb(Widen(e[0] & 63, 6), Widen(e[1] & 63, 6), Widen(e[2] & 63, 6));
            }
            break;
        case 15:
            for (int x = 0; x < width; ++x) {
                const uint32_t w = p[2 * x] | (p[2 * x + 1] << 8);
                out[x] = Argb(Widen((w >> 10) & 31, 5), Widen((w >> 5) & 31, 5), Widen(w & 31, 5));
            }
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                const uint32_t w = p[2 * x] | (p[2 * x + 1] << 8);
                // The top field needs no mask: w holds 16 bits, so w >> 11 is at most 31.
                out[x] = Argb(Widen(w >> 11, 5), Widen((w >> 5) & 63, 6), Widen(w & 31, 5));
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                out[x] = Argb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
            break;
        case 32:
            for (int x = 0; x < width; ++x)
                out[x] = Argb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
            break;
        default:
            std::fill(out, out + width, Argb(0, 0, 0));
    }
}

int BytesPerPixel(uint8_t bits) {
    return bits == 8 ? 1 : bits <= 16 ? 2 : bits == 24 ? 3 : 4;
}

}  // namespace

void ConvertDisplay(const DisplaySource& s, bool full, std::vector<uint32_t>& out, int& width,
                    int& height) {
    if (s.textMode || s.memory == nullptr || s.mode.xResolution == 0) {
        width = kPlayWidth;
        height = kPlayHeight;
        out.assign(static_cast<size_t>(width) * height, Argb(0, 0, 0));
        return;
    }
    width = s.mode.xResolution;
    height = s.mode.yResolution;
    if (!full) {
        width = std::min(width, kPlayWidth);
        height = std::min(height, kPlayHeight);
    }
    out.resize(static_cast<size_t>(width) * height);
    const size_t pitch = s.mode.bytesPerScanLine;
    // Never read past a line's stored bytes, whatever the mode record says.
    const size_t lineBytes =
        std::min(pitch, static_cast<size_t>(width) * BytesPerPixel(s.mode.bitsPerPixel));
    // Whole pixels only: 100 stored bytes at 4 bytes a pixel give 25, and the rest of a wider row
    // is filled with black.
    const int drawn = static_cast<int>(lineBytes / BytesPerPixel(s.mode.bitsPerPixel));
    for (int y = 0; y < height; ++y) {
        uint32_t* row = out.data() + static_cast<size_t>(y) * width;
        // displayStart counts lines, not bytes: with a start of 2 and a pitch of 640, row 1 begins
        // at byte 1920.
        const size_t offset = (static_cast<size_t>(s.displayStart) + y) * pitch;
        if (offset + lineBytes > s.memorySize ||
            (s.mode.bitsPerPixel == 8 && s.palette == nullptr)) {
            std::fill(row, row + width, Argb(0, 0, 0));
            continue;
        }
        ConvertLine(s, s.memory + offset, drawn, row);
        std::fill(row + drawn, row + width, Argb(0, 0, 0));
    }
}
