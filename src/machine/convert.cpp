#include "machine/convert.h"

#include <algorithm>
#include <cstring>

namespace {

// Widens a component to 8 bits by repeating its top bits, so full scale stays
// full scale (31 -> 255, 63 -> 255).
constexpr uint32_t Widen(uint32_t value, int bits) {
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

constexpr uint32_t Argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The colour of every 15- or 16-bit pixel word: a table lookup per pixel
// beats unpacking three fields.
std::vector<uint32_t> WordTable(int bits) {
    std::vector<uint32_t> table(65536);
    for (uint32_t w = 0; w < table.size(); ++w) {
        table[w] = bits == 15
                       ? Argb(Widen((w >> 10) & 31, 5), Widen((w >> 5) & 31, 5), Widen(w & 31, 5))
                       : Argb(Widen(w >> 11, 5), Widen((w >> 5) & 63, 6), Widen(w & 31, 5));
    }
    return table;
}

// p and out never overlap; saying so lets the compiler keep the loops tight.
void ConvertLine(const DisplaySource& s, const uint32_t* __restrict lut,
                 const uint8_t* __restrict p, int width, uint32_t* __restrict out) {
    switch (s.mode.bitsPerPixel) {
        case 8:
            for (int x = 0; x < width; ++x)
                out[x] = lut[p[x]];
            break;
        case 15:
        case 16:
            for (int x = 0; x < width; ++x)
                out[x] = lut[p[2 * x] | (p[2 * x + 1] << 8)];
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                out[x] = Argb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
            break;
        case 32:
            // Bytes B, G, R, X read as one little-endian word are 0xXXRRGGBB.
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, p + 4 * x, 4);
                out[x] = 0xFF000000u | (v & 0xFFFFFFu);
            }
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
    const int drawn = static_cast<int>(lineBytes / BytesPerPixel(s.mode.bitsPerPixel));
    const uint32_t* lut = nullptr;
    std::array<uint32_t, 256> paletteLut{};
    if (s.mode.bitsPerPixel == 8 && s.palette != nullptr) {
        // The palette's colours, widened once per frame rather than per pixel.
        for (size_t i = 0; i < paletteLut.size(); ++i) {
            const auto& e = (*s.palette)[i];
            paletteLut[i] = Argb(Widen(e[0] & 63, 6), Widen(e[1] & 63, 6), Widen(e[2] & 63, 6));
        }
        lut = paletteLut.data();
    } else if (s.mode.bitsPerPixel == 15) {
        // Never destroyed: the game thread may still convert a page while the
        // process ends.
        static const auto* words15 = new std::vector<uint32_t>(WordTable(15));
        lut = words15->data();
    } else if (s.mode.bitsPerPixel == 16) {
        static const auto* words16 = new std::vector<uint32_t>(WordTable(16));
        lut = words16->data();
    }
    for (int y = 0; y < height; ++y) {
        uint32_t* row = out.data() + static_cast<size_t>(y) * width;
        const size_t offset = (static_cast<size_t>(s.displayStart) + y) * pitch;
        if (offset + lineBytes > s.memorySize ||
            (s.mode.bitsPerPixel == 8 && s.palette == nullptr)) {
            std::fill(row, row + width, Argb(0, 0, 0));
            continue;
        }
        ConvertLine(s, lut, s.memory + offset, drawn, row);
        std::fill(row + drawn, row + width, Argb(0, 0, 0));
    }
}
