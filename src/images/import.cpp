// Drawing BMP files and the images of icon and cursor files onto the active
// page, one row at a time.
//
// Every header field comes from a file that may be damaged or hostile, so all
// sizes and offsets are worked out in 64 bits, reads never leave their
// buffers, and only the part of the picture that can land on the page is read
// and drawn: the buffers are bounded by the page width and the work by the
// number of visible rows, whatever the header claims.
#include "images/import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/svga.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/image_name.h"
#include "machine/files.h"
#include "machine/platform.h"

namespace {

// The file, read by absolute offset. Bytes beyond its end read as nothing.
class ImageFile {
  public:
    explicit ImageFile(const std::string& path) : path_(path) {
        // A pipe or device would block or never end; only a regular file
        // is a picture.
        if (const FileError error = file_.Open(path); error != FileError::kNone)
            FileFatal(error, path);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    uint64_t Size() const { return file_.Size(); }

    // Reads up to size bytes at offset into data; returns how many arrived.
    size_t ReadAt(uint64_t offset, uint8_t* data, size_t size) const {
        if (!file_.IsOpen() || offset >= file_.Size())
            return 0;
        size = static_cast<size_t>(std::min<uint64_t>(size, file_.Size() - offset));
        size_t got = 0;
        // A short file reads as its end; a failing disk is an error, not a
        // picture that happens to be black.
        if (const FileError error = file_.ReadAt(offset, data, size, got);
            error != FileError::kNone)
            FileFatal(error, path_);
        return got;
    }

    // Header reads: whatever lies beyond the end of the file reads as 0.
    void ReadZeroFilled(uint64_t offset, uint8_t* data, size_t size) const {
        if (size == 0)
            return;  // data may then be null (an empty directory)
        const size_t got = ReadAt(offset, data, size);
        std::memset(data + got, 0, size - got);
    }

  private:
    InputFile file_;
    std::string path_;
};

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kDirEntrySize = 16;

struct InfoHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
};

InfoHeader ParseInfoHeader(const uint8_t* p) {
    InfoHeader h;
    h.size = Le32(p);
    h.width = static_cast<int32_t>(Le32(p + 4));
    h.height = static_cast<int32_t>(Le32(p + 8));
    h.bitCount = Le16(p + 14);
    h.compression = Le32(p + 16);
    return h;
}

// The key that ends the wait after "Unknown type.": whichever handler is in
// force keeps receiving its events (the game's keyboard service may be
// installed), and a key going down is all we watch for.
PlatformKeyHandler previousKeyHandler = nullptr;
volatile bool keyPressed = false;

void WatchForKey(uint8_t scanCode, bool down) {
    if (down)
        keyPressed = true;
    if (previousKeyHandler != nullptr)
        previousKeyHandler(scanCode, down);
}

// "Unknown type." on the page, a key, then the end: the fatal path of a
// picture of the wrong kind.
[[noreturn]] void FailUnknownType(const std::string& fileName) {
    PrintText(0, 0, "Unknown type.", 15, 0);
    keyPressed = false;
    previousKeyHandler = PlatformSetKeyHandler(WatchForKey);
    // A closed window ends the wait too, and still as the failure it is: the
    // orderly quit would report success.
    static std::string failedName;
    failedName = fileName;
    PlatformSetQuitHandler([] { PlatformFatal("Unknown type.", failedName, 1); });
    while (!keyPressed)
        PlatformWait();
    PlatformSetKeyHandler(previousKeyHandler);
    PlatformFatal("Unknown type.", fileName, 1);
}

// What one call draws, worked out from the headers.
struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    uint16_t bitCount = 0;
    uint64_t pixelStart = 0;
    std::array<int32_t, 256> paletteTable{};
};

// Reads the palette of a 4- or 8-bit picture from offset and programs it:
// the DAC in the 8-bit format, the packed-pixel table otherwise. Returns the
// offset directly behind the last entry read.
uint64_t ReadPalette(const ImageFile& file, uint64_t offset, Picture& picture) {
    const size_t entries = picture.bitCount == 8 ? 256 : picture.bitCount == 4 ? 16 : 0;
    if (entries == 0)
        return offset;
    std::array<uint8_t, 256 * 4> raw{};
    file.ReadZeroFilled(offset, raw.data(), entries * 4);
    const bool dac = GetPixelFormat() == kFormat8;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t blue = raw[i * 4];
        const uint8_t green = raw[i * 4 + 1];
        const uint8_t red = raw[i * 4 + 2];
        if (dac) {
            PlatformSetPaletteEntry(static_cast<uint8_t>(i), red / 4, green / 4, blue / 4);
            picture.paletteTable[i] = static_cast<int32_t>(red) << 16 | green << 8 | blue;
        } else {
            picture.paletteTable[i] = PackRgb(red, green, blue);
        }
    }
    return offset + entries * 4;
}

// Chooses the image of an icon or cursor file: the first 8-bit one, else the
// first 4-bit one, else the first 1-bit one. False when there is none.
bool ChooseIconImage(const ImageFile& file, uint16_t count, uint64_t& imageOffset,
                     InfoHeader& header) {
    // Entries past the end of the file read as zeros and all point at offset
    // 0, so the first of them stands for the rest: the work is bounded by the
    // size of the file, not by the count it claims.
    const uint64_t inFile =
        file.Size() > 6 ? (file.Size() - 6 + kDirEntrySize - 1) / kDirEntrySize : 0;
    const auto entryCount = static_cast<size_t>(std::min<uint64_t>(count, inFile + 1));
    std::vector<uint8_t> entries(entryCount * kDirEntrySize);
    file.ReadZeroFilled(6, entries.data(), entries.size());

    // The first image of each depth, in file order: 8, 4 and 1 bits.
    struct Candidate {
        bool found = false;
        uint64_t offset = 0;
        InfoHeader header;
    };
    std::array<Candidate, 3> first{};
    for (size_t i = 0; i < entryCount; ++i) {
        const uint64_t offset = Le32(&entries[i * kDirEntrySize + 12]);
        std::array<uint8_t, kInfoHeaderSize> info{};
        file.ReadZeroFilled(offset, info.data(), info.size());
        const InfoHeader h = ParseInfoHeader(info.data());
        const int slot = h.bitCount == 8 ? 0 : h.bitCount == 4 ? 1 : h.bitCount == 1 ? 2 : -1;
        if (slot >= 0 && !first[static_cast<size_t>(slot)].found) {
            first[static_cast<size_t>(slot)] = {true, offset, h};
        }
    }
    for (const Candidate& c : first) {
        if (c.found) {
            imageOffset = c.offset;
            header = c.header;
            return true;
        }
    }
    return false;
}

// Bytes of one stored row, a multiple of 4; in 64 bits, so never wraps.
uint64_t RowBytes(int64_t width, uint16_t bitCount) {
    uint64_t bytes = 0;
    const uint64_t w = static_cast<uint64_t>(width);
    switch (bitCount) {
        case 8:
            bytes = w;
            break;
        case 24:
            bytes = 3 * w;
            break;
        case 4:
            bytes = (w + 1) / 2;
            break;
        case 1:
            bytes = (w + 7) / 8;
            break;
        default:
            return 0;
    }
    return (bytes + 3) & ~uint64_t{3};
}

// File offset of byte `skip` of stored row `stored`, or UINT64_MAX when it
// lies beyond any file (then the read finds nothing).
uint64_t RowOffset(uint64_t start, uint64_t stored, uint64_t rowBytes, uint64_t skip) {
    uint64_t offset = 0;
    if (__builtin_mul_overflow(stored, rowBytes, &offset) ||
        __builtin_add_overflow(offset, start, &offset) ||
        __builtin_add_overflow(offset, skip, &offset)) {
        return UINT64_MAX;
    }
    return offset;
}

// Reads the visible part of each stored row into the raw row buffer. Rows
// are asked for top row first, that is from the end of the file backwards;
// narrow rows are read many at a time (one system call instead of one per
// row), wide ones one window at a time. Either way, bytes beyond the end of
// the file leave the raw row buffer as it was.
class RowSource {
  public:
    RowSource(const ImageFile& file, uint64_t pixelStart, uint64_t rowBytes, uint64_t firstByte,
              size_t windowSize, uint64_t rowsWanted)
        : file_(file),
          pixelStart_(pixelStart),
          rowBytes_(rowBytes),
          firstByte_(firstByte),
          windowSize_(windowSize) {
        if (rowBytes_ <= kMaxBlockedRow && rowsWanted > 1) {
            const uint64_t rows = std::min(kBlockSize / rowBytes_, rowsWanted);
            block_.resize(static_cast<size_t>(rows * rowBytes_));
        }
    }

    void Read(uint64_t stored, uint8_t* raw) {
        if (block_.empty()) {
            file_.ReadAt(RowOffset(pixelStart_, stored, rowBytes_, firstByte_), raw, windowSize_);
            return;
        }
        if (!haveBlock_ || stored < blockLow_ || stored > blockHigh_)
            Fill(stored);
        const uint64_t at = (stored - blockLow_) * rowBytes_ + firstByte_;
        if (at >= blockValid_)
            return;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(windowSize_, blockValid_ - at));
        std::memcpy(raw, block_.data() + at, n);
    }

  private:
    static constexpr uint64_t kBlockSize = 65536;
    static constexpr uint64_t kMaxBlockedRow = 16384;

    // The block ends with row `stored` and holds the rows below it in the
    // picture, which are the next ones asked for.
    void Fill(uint64_t stored) {
        const uint64_t rows = block_.size() / rowBytes_;
        blockHigh_ = stored;
        blockLow_ = stored >= rows - 1 ? stored - (rows - 1) : 0;
        haveBlock_ = true;
        blockValid_ = 0;
        const uint64_t offset = RowOffset(pixelStart_, blockLow_, rowBytes_, 0);
        if (offset == UINT64_MAX)
            return;
        const auto size = static_cast<size_t>((blockHigh_ - blockLow_ + 1) * rowBytes_);
        blockValid_ = file_.ReadAt(offset, block_.data(), size);
    }

    const ImageFile& file_;
    uint64_t pixelStart_;
    uint64_t rowBytes_;
    uint64_t firstByte_;
    size_t windowSize_;
    std::vector<uint8_t> block_;
    bool haveBlock_ = false;
    uint64_t blockLow_ = 0;
    uint64_t blockHigh_ = 0;
    uint64_t blockValid_ = 0;
};

// The rows of the picture that land on the page, top row first on screen.
struct RowRange {
    int64_t first = 0;
    int64_t end = 0;  // exclusive
};

RowRange VisibleRows(int16_t y, int64_t height) {
    const int64_t screenHeight = GetScreenHeight();
    RowRange range;
    range.first = std::max<int64_t>(0, -static_cast<int64_t>(y));
    range.end = std::min<int64_t>(height, screenHeight - y);
    return range;
}

// 1-bit pictures: each row in chunks of 16 pixels drawn as two patterned
// lines, first all colour 0, then the set bits in the foreground colour. The
// last chunk shows the row's padding bits.
void Draw1Bit(const ImageFile& file, const Picture& picture, int16_t x, int16_t y) {
    ColourValue foreground = 0;
    switch (GetPixelFormat()) {
        case kFormat8:
            foreground = 15;
            break;
        case kFormat15:
        case kFormat16:
        case kFormat32:
            foreground = MakeColour(255, 255, 255);
            break;
        default:
            return;  // not drawn in the 24-bit format
    }
    const uint64_t rowBytes = RowBytes(picture.width, 1);
    // Chunks that touch the page: x + 16 c + 15 >= 0 and x + 16 c < page width.
    const int64_t left = -static_cast<int64_t>(x) - 15;
    const int64_t firstChunk = left > 0 ? (left + 15) / 16 : 0;
    const int64_t lastPixel =
        std::min<int64_t>(picture.width - 1, int64_t{GetScreenWidth()} - 1 - x);
    if (lastPixel < 0 || firstChunk * 16 > lastPixel)
        return;
    const int64_t lastChunk = lastPixel / 16;
    // Two bytes per chunk; the last chunk's bytes always lie within the row.
    const uint64_t firstByte = static_cast<uint64_t>(firstChunk) * 2;
    std::vector<uint8_t> raw(static_cast<size_t>(lastChunk - firstChunk) * 2 + 2, 0);
    const RowRange rows = VisibleRows(y, picture.height);
    RowSource rowSource(file, picture.pixelStart, rowBytes, firstByte, raw.size(),
                        static_cast<uint64_t>(std::max<int64_t>(0, rows.end - rows.first)));

    for (int64_t r = rows.first; r < rows.end; ++r) {
        const uint64_t stored = static_cast<uint64_t>(picture.height - 1 - r);
        rowSource.Read(stored, raw.data());
        const auto screenY = static_cast<int16_t>(y + r);
        for (int64_t chunk = firstChunk; chunk <= lastChunk; ++chunk) {
            const size_t at = static_cast<size_t>(chunk * 2 - static_cast<int64_t>(firstByte));
            const auto mask = static_cast<int16_t>(raw[at] << 8 | raw[at + 1]);
            const auto x1 = static_cast<int16_t>(x + chunk * 16);
            const auto x2 = static_cast<int16_t>(x + chunk * 16 + 15);
            DrawLine(x1, screenY, x2, screenY, 0, -1);
            DrawLine(x1, screenY, x2, screenY, foreground, mask);
        }
    }
}

// 4-, 8- and 24-bit pictures: the visible part of each row is read, converted
// to the page's stored form and handed to the sink.
void DrawRows(const ImageFile& file, const Picture& picture, int16_t x, int16_t y,
              const ImageRowSink& sink) {
    const int16_t format = GetPixelFormat();
    if (picture.bitCount == 24 && format == kFormat8)
        return;
    const uint64_t rowBytes = RowBytes(picture.width, picture.bitCount);

    // Pixels [first, last] of each row can land on the page. A 4-bit row
    // starts on a whole byte, so it may begin one pixel left of the page and
    // PutRow cuts that pixel off.
    const int64_t pageWidth = GetScreenWidth();
    int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(x));
    const int64_t last = std::min<int64_t>(picture.width - 1, pageWidth - 1 - x);
    if (first > last)
        return;
    if (picture.bitCount == 4)
        first &= ~int64_t{1};
    const auto count = static_cast<uint16_t>(last - first + 1);

    uint64_t firstByte = 0;
    uint64_t endByte = 0;
    switch (picture.bitCount) {
        case 8:
            firstByte = first, endByte = last + 1;
            break;
        case 24:
            firstByte = 3 * first, endByte = 3 * (last + 1);
            break;
        default:
            firstByte = first / 2, endByte = last / 2 + 1;
            break;
    }
    endByte = std::min(endByte, rowBytes);
    std::vector<uint8_t> raw(static_cast<size_t>(endByte - firstByte), 0);
    const RowRange rows = VisibleRows(y, picture.height);
    RowSource rowSource(file, picture.pixelStart, rowBytes, firstByte, raw.size(),
                        static_cast<uint64_t>(std::max<int64_t>(0, rows.end - rows.first)));
    const auto bytesPerPixel = static_cast<size_t>(videoMode.bytesPerPixel);
    std::vector<uint8_t> converted(static_cast<size_t>(count) * bytesPerPixel, 0);

    const auto x1 = static_cast<int16_t>(x + first);
    const auto x2 = static_cast<int16_t>(x + last);
    for (int64_t r = rows.first; r < rows.end; ++r) {
        const uint64_t stored = static_cast<uint64_t>(picture.height - 1 - r);
        rowSource.Read(stored, raw.data());
        const auto screenY = static_cast<int16_t>(y + r);
        if (picture.bitCount == 8 && format == kFormat8) {
            sink(screenY, x1, x2, raw.data(), raw.size());
            continue;
        }
        switch (picture.bitCount) {
            case 8:
                ConvertIndexedRow(picture.paletteTable.data(), converted.data(), raw.data(), count);
                break;
            case 24:
                ConvertBgrRow(converted.data(), raw.data(), count);
                break;
            default:
                ConvertNibbleRow(picture.paletteTable.data(), converted.data(), raw.data(), count);
                break;
        }
        sink(screenY, x1, x2, converted.data(), converted.size());
    }
}

}  // namespace

ImageResult DecodeImageRows(const std::string& fileName, int16_t x, int16_t y,
                            const ImageRowSink& sink) {
    const ImageNameKind kind = ClassifyImageName(fileName);

    const ImageFile file(fileName);

    Picture picture;
    InfoHeader header;
    uint64_t paletteOffset = 0;
    bool icon = false;
    if (kind.bmp) {
        std::array<uint8_t, kFileHeaderSize + kInfoHeaderSize> raw{};
        file.ReadZeroFilled(0, raw.data(), raw.size());
        header = ParseInfoHeader(&raw[kFileHeaderSize]);
        if (Le16(&raw[0]) != 0x4D42 || header.compression != 0)
            return ImageResult::kUnknownType;
        picture.pixelStart = Le32(&raw[10]);
        // A longer header (108 or 124 bytes) ends further on; the palette
        // follows wherever it ends.
        paletteOffset = kFileHeaderSize + std::max<uint64_t>(kInfoHeaderSize, header.size);
    } else if (kind.icon) {
        std::array<uint8_t, 6> dir{};
        file.ReadZeroFilled(0, dir.data(), dir.size());
        const uint16_t type = Le16(&dir[2]);
        if (type != 1 && type != 2)
            return ImageResult::kUnknownType;
        uint64_t imageOffset = 0;
        if (!ChooseIconImage(file, Le16(&dir[4]), imageOffset, header))
            return ImageResult::kRows;
        paletteOffset = imageOffset + kInfoHeaderSize;
        icon = true;
    } else {
        return ImageResult::kRows;  // neither kind: nothing is read or drawn
    }

    picture.width = header.width;
    // An icon image stores its mask below the colours: the height field
    // counts both, and two rows more than the picture are drawn.
    picture.height = icon ? header.height / 2 + 2 : header.height;
    picture.bitCount = header.bitCount;
    const uint64_t afterPalette = ReadPalette(file, paletteOffset, picture);
    if (icon)
        picture.pixelStart = afterPalette;

    if (picture.width < 1 || picture.height < 1)
        return ImageResult::kRows;
    switch (picture.bitCount) {
        case 1:
            Draw1Bit(file, picture, x, y);
            return ImageResult::kDrawnDirectly;
        case 4:
        case 8:
        case 24:
            DrawRows(file, picture, x, y, sink);
            return ImageResult::kRows;
        default:
            return ImageResult::kRows;
    }
}

bool LoadImageRows(std::string& fileName, int16_t x, int16_t y, const ImageRowSink& sink) {
    if (fileName.empty())
        return true;
    AppendBmpExtension(fileName);
    const ImageResult result = DecodeImageRows(fileName, x, y, sink);
    if (result == ImageResult::kUnknownType)
        FailUnknownType(fileName);
    return result == ImageResult::kRows;
}

void LoadImage(std::string& fileName, int16_t x, int16_t y) {
    LoadImageRows(fileName, x, y,
                  [](int16_t rowY, int16_t x1, int16_t x2, const uint8_t* pixels, size_t size) {
                      PutRow(rowY, x1, x2, pixels, size);
                  });
}
