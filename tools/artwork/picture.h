// A picture in 8-bit red, green and blue, and the 24-bit BMP writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row from the top

    Picture() = default;
    Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    Rgb& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Rgb& At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The transparent key of the game's sprites and pictures.
constexpr Rgb kKey{255, 0, 255};

// The colour as the game stores it in its 640 x 480 x 16 mode (5-6-5 bits).
inline uint16_t Pack565(Rgb c) {
    return uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// An uncompressed 24-bit BMP: 14-byte file header, 40-byte information
// header, rows bottom-up, each padded to a multiple of 4 bytes.
std::vector<uint8_t> EncodeBmp24(const Picture& picture);
// Writes the file through a temporary name; false on any failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
