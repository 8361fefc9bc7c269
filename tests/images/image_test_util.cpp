/*
 * Builds BMP and icon files in memory, keeps them in a scratch folder and sets up a page whose
 * stored pixels the tests read and write directly. MakeBmp and MakeIcon share AppendImage, which
 * appends header, palette and rows at the end of a vector; the outer headers and offsets are
 * filled in around it. UseMode must run before StoredPixel, SetStoredPixel or FillStored, since
 * these compute addresses from the global videoMode. The builders do not validate: values such as
 * width, height and compression go into the file as given, so tests can make broken files.
 */
#include "tests/images/image_test_util.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "graphics/sprite.h"
#include "graphics/svga.h"
#include "graphics/video.h"
#include "machine/platform.h"
#include "machine/testing.h"

// Grows the vector with zeros when the field lies past its end; bits of v above 16 are dropped by
// the casts.
void SetLe16(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2, 0);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void SetLe32(Bytes& b, size_t at, uint32_t v) {
    SetLe16(b, at, v & 0xFFFF);
    SetLe16(b, at + 2, v >> 16);
}

uint32_t GetLe16(const Bytes& b, size_t at) {
    // at() throws std::out_of_range when the vector is too short. The bytes 36 04 give 0x36 | 0x04
    // << 8 = 1078.
    return b.at(at) | b.at(at + 1) << 8;
}
uint32_t GetLe32(const Bytes& b, size_t at) {
    return GetLe16(b, at) | GetLe16(b, at + 2) << 16;
}

namespace {

size_t PaletteEntries(uint16_t bitCount) {
    return bitCount == 8 ? 256 : bitCount == 4 ? 16 : bitCount == 1 ? 2 : 0;
}

size_t RowSize(int32_t width, uint16_t bitCount) {
    // A negative width counts as zero. The bits are rounded up to bytes, then to a multiple of
    // four: 33 pixels of 1 bit are 5 bytes and take 8.
    const size_t bits = static_cast<size_t>(std::max(width, 0)) * bitCount;
    return ((bits + 7) / 8 + 3) / 4 * 4;
}

// Info header + palette + bottom-up padded rows.
void AppendImage(Bytes& out, int32_t width, int32_t heightField, uint16_t bitCount,
                 uint32_t headerSize, uint32_t compression, uint32_t clrUsed,
                 const std::vector<Rgb>& palette, uint32_t gap, const std::vector<Bytes>& rows) {
    const size_t at = out.size();
    out.resize(at + headerSize, 0);
    SetLe32(out, at, headerSize);
    SetLe32(out, at + 4, static_cast<uint32_t>(width));
    SetLe32(out, at + 8, static_cast<uint32_t>(heightField));
    SetLe16(out, at + 12, 1);
    SetLe16(out, at + 14, bitCount);
    SetLe32(out, at + 16, compression);
    SetLe32(out, at + 32, clrUsed);
    // Writes the full palette for the bit count whatever clrUsed says, so the pixel offset
    // computed in MakeBmp holds.
    for (size_t i = 0; i < PaletteEntries(bitCount); ++i) {
        const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    out.resize(out.size() + gap, 0xEE);
    const size_t rowSize = RowSize(width, bitCount);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        Bytes row = *it;
        // Pads a short row and cuts one longer than rowSize. As many rows are stored as the caller
        // gave, whatever the height field claims.
        row.resize(rowSize, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

Bytes MakeBmp(const BmpLayout& layout) {
    Bytes out(14, 0);
    SetLe16(out, 0, 0x4D42);
    AppendImage(out, layout.width, layout.height, layout.bitCount, layout.headerSize,
                layout.compression, layout.clrUsed, layout.palette, layout.gap, layout.rows);
    // Must mirror what AppendImage wrote: 14 + 40 + 256 x 4 = 1078 for a plain 8-bit file.
    const size_t offBits =
        14 + layout.headerSize + PaletteEntries(layout.bitCount) * 4 + layout.gap;
    SetLe32(out, 2, static_cast<uint32_t>(out.size()));
    SetLe32(out, 10, static_cast<uint32_t>(offBits));
    return out;
}

Bytes MakeIcon(const std::vector<IconImage>& images, uint16_t type) {
    Bytes out(6 + 16 * images.size(), 0);
    SetLe16(out, 2, type);
    SetLe16(out, 4, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& im = images[i];
        const size_t start = out.size();
        // Icon palettes hold as many entries as the reader takes: none for 1 bit.
        std::vector<Rgb> palette = im.palette;
        const uint16_t bits = im.bitCount;
        AppendImage(out, im.width, im.height * 2, bits, 40, 0, 0, palette, 0, im.rows);
        // AppendImage writes two entries for 1 bit, 8 bytes behind the 40-byte header. They go
        // before the size is taken and the next image starts, or the directory would point wrong.
        if (bits == 1)
            out.erase(out.begin() + start + 40, out.begin() + start + 48);
        const size_t entry = 6 + 16 * i;
        out[entry] = static_cast<uint8_t>(im.width);
        out[entry + 1] = static_cast<uint8_t>(im.height);
        SetLe32(out, entry + 8, static_cast<uint32_t>(out.size() - start));
        SetLe32(out, entry + 12, static_cast<uint32_t>(start));
    }
    return out;
}

ScratchDir::ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/imgtestXXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so templ holds the real name
    // afterwards.
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::string full = path_ + "/" + name;
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return full;
}

Bytes ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

namespace {
// Sizes the adapter does not list (odd widths that need row padding) are
// added to its list with the fields the mode search looks at.
void EnsureModeListed(int16_t width, int16_t height, int16_t depth) {
    std::vector<PlatformMode> modes = PlatformGetModeList();
    // The new mode's number is one above the highest in the list, and at least 0x101.
    uint16_t highest = 0x100;
    for (const PlatformMode& m : modes) {
        if (m.xResolution == width && m.yResolution == height && m.bitsPerPixel == depth)
            return;
        highest = std::max(highest, m.number);
    }
    PlatformMode m;
    m.number = static_cast<uint16_t>(highest + 1);
    m.xResolution = static_cast<uint16_t>(width);
    m.yResolution = static_cast<uint16_t>(height);
    const int bytes = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
    m.bytesPerScanLine = static_cast<uint16_t>(width * bytes);
    m.bitsPerPixel = static_cast<uint8_t>(depth);
    m.memoryModel = depth == 8 ? 4 : 6;
    m.numberOfImagePages = 1;
    m.redMaskSize = depth == 15 || depth == 16 ? 5 : depth == 8 ? 0 : 8;
    m.greenMaskSize = depth == 15 ? 5 : depth == 16 ? 6 : depth == 8 ? 0 : 8;
    m.blueMaskSize = m.redMaskSize;
    modes.push_back(m);
    PlatformSetModeList(modes);
}
}  // namespace

void UseMode(int16_t width, int16_t height, int16_t depth) {
    // The mode must be listed before SetVideoMode searches for it. The size check turns a refused
    // mode into an exception at once instead of wrong pixel addresses later.
    EnsureModeListed(width, height, depth);
    ResetVideoModeState();
    int16_t d = depth;
    SetVideoMode(width, height, d);
    if (GetScreenWidth() != static_cast<uint16_t>(width) ||
        GetScreenHeight() != static_cast<uint16_t>(height)) {
        throw std::runtime_error("mode not available");
    }
    SetActivePage(0);
    SetTransparentColour(-1);
    std::fill(PlatformVideoMemory(), PlatformVideoMemory() + PlatformVideoMemorySize(), 0);
}

namespace {
size_t PixelOffset(int16_t x, int16_t y) {
    // Pages lie one after the other: with 480 rows of 1280 bytes and 2 bytes a pixel, (2, 3) on
    // page 1 is at 483 x 1280 + 4 = 618244.
    return (static_cast<size_t>(videoMode.activePage) * videoMode.height + static_cast<size_t>(y)) *
               videoMode.bytesPerLine +
           static_cast<size_t>(x) * static_cast<size_t>(videoMode.bytesPerPixel);
}
}  // namespace

uint32_t StoredPixel(int16_t x, int16_t y) {
    const uint8_t* p = PlatformVideoMemory() + PixelOffset(x, y);
    uint32_t v = 0;
    for (int i = videoMode.bytesPerPixel - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void SetStoredPixel(int16_t x, int16_t y, uint32_t value) {
    uint8_t* p = PlatformVideoMemory() + PixelOffset(x, y);
    for (int i = 0; i < videoMode.bytesPerPixel; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void FillStored(uint32_t value) {
    for (int16_t y = 0; y < static_cast<int16_t>(GetScreenHeight()); ++y) {
        for (int16_t x = 0; x < static_cast<int16_t>(GetScreenWidth()); ++x) {
            SetStoredPixel(x, y, value);
        }
    }
}

std::string BmpSuiteDir() {
    const std::string dir = PLIMBO_BMPSUITE_DIR;
    return FileExists(dir + "/g") ? dir : "";
}
