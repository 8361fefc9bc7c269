// Small BMP and icon files built in memory, a scratch folder, and a page to
// draw on, for the image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Little-endian field writers into a byte vector.
void SetLe16(Bytes& b, size_t at, uint32_t v);
void SetLe32(Bytes& b, size_t at, uint32_t v);
uint32_t GetLe16(const Bytes& b, size_t at);
uint32_t GetLe32(const Bytes& b, size_t at);

struct Rgb {
    uint8_t r, g, b;
};

// An uncompressed BMP. rows are given top row first, each without padding;
// the builder stores them bottom-up and pads them to 4 bytes.
struct BmpLayout {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 8;
    std::vector<Rgb> palette;  // padded with black to the bit count's full size
    std::vector<Bytes> rows;
    uint32_t headerSize = 40;  // 108 and 124 make a longer header
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    uint32_t gap = 0;  // bytes between the palette and the pixels
};
Bytes MakeBmp(const BmpLayout& layout);

// The bytes of one info header + palette + rows as an icon file stores them
// (height field doubled; no AND mask is added).
struct IconImage {
    int32_t width = 1;
    int32_t height = 1;  // picture height; the header gets twice this
    uint16_t bitCount = 8;
    std::vector<Rgb> palette;
    std::vector<Bytes> rows;  // top row first, as many as the test wants stored
};
Bytes MakeIcon(const std::vector<IconImage>& images, uint16_t type = 1);

// A fresh folder under the system temp folder, removed with its files.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const Bytes& bytes) const;

  private:
    std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// Sets a mode of the given size and depth (8, 15, 16, 24, 32) with two pages,
// cleared to 0, no transparent key.
void UseMode(int16_t width, int16_t height, int16_t depth);

// The stored value of pixel (x, y) of the active page, read from video memory.
uint32_t StoredPixel(int16_t x, int16_t y);
// Writes a stored value straight into video memory at (x, y) of the active page.
void SetStoredPixel(int16_t x, int16_t y, uint32_t value);
// Fills the active page with a stored value.
void FillStored(uint32_t value);

// Where the public BMP test suite lies, or "" when it is absent.
std::string BmpSuiteDir();
