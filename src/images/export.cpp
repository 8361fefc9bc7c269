// Writing a page as an uncompressed BMP: an 8-bit page with its palette, any
// other page as 24-bit blue-green-red. The file replaces the old one only
// once it is complete, so a failed write never leaves a cut-off picture.
#include "images/export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "graphics/rows.h"
#include "graphics/video.h"
#include "images/image_name.h"
#include "machine/files.h"
#include "machine/platform.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The DAC's 6-bit components widened to 8 bits, rounding to nearest (63 -> 255).
uint8_t Widen6(uint8_t v) {
    return static_cast<uint8_t>(((v & 63) * 81 + 10) / 20);
}

// One screen row in its stored form -> the file's pixel bytes.
void ConvertRow(int16_t format, const uint8_t* in, uint8_t* out, size_t width) {
    switch (format) {
        case kFormat8:
            for (size_t i = 0; i < width; ++i)
                out[i] = in[i];
            break;
        case kFormat15:
        case kFormat16: {
            const bool six = format == kFormat16;
            for (size_t i = 0; i < width; ++i) {
                const unsigned p = in[2 * i] | in[2 * i + 1] << 8;
                // Widened by shifting alone: full intensity is 248 (252).
                out[3 * i] = static_cast<uint8_t>((p & 31) << 3);
                if (six) {
                    out[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
                    out[3 * i + 2] = static_cast<uint8_t>(((p >> 11) & 31) << 3);
                } else {
                    out[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
                    out[3 * i + 2] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
                }
            }
            break;
        }
        case kFormat24:
            for (size_t i = 0; i < 3 * width; ++i)
                out[i] = in[i];
            break;
        default:  // 32 bits: the fourth byte carries no colour
            for (size_t i = 0; i < width; ++i) {
                out[3 * i] = in[4 * i];
                out[3 * i + 1] = in[4 * i + 1];
                out[3 * i + 2] = in[4 * i + 2];
            }
            break;
    }
}

FileError WriteActivePage(OutputFile& file) {
    const int16_t format = GetPixelFormat();
    const size_t width = GetScreenWidth();
    const size_t height = GetScreenHeight();
    const bool indexed = format == kFormat8;
    const size_t fileBytesPerPixel = indexed ? 1 : 3;
    const size_t rowSize = (width * fileBytesPerPixel + 3) & ~size_t{3};
    const uint32_t offBits = indexed ? 1078 : 54;
    const auto sizeImage = static_cast<uint32_t>(height * rowSize);

    std::array<uint8_t, 1078> header{};
    Put16(&header[0], 0x4D42);
    Put32(&header[2], offBits + sizeImage);
    Put32(&header[10], offBits);
    Put32(&header[14], 40);
    Put32(&header[18], static_cast<uint32_t>(width));
    Put32(&header[22], static_cast<uint32_t>(height));
    Put16(&header[26], 1);
    Put16(&header[28], indexed ? 8 : 24);
    if (indexed) {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0, g = 0, b = 0;
            PlatformGetPaletteEntry(static_cast<uint8_t>(i), r, g, b);
            header[54 + 4 * i] = Widen6(b);
            header[55 + 4 * i] = Widen6(g);
            header[56 + 4 * i] = Widen6(r);
        }
    }
    Put32(&header[34], sizeImage);
    if (const FileError error = file.Write(header.data(), offBits); error != FileError::kNone)
        return error;

    // Rows are gathered into blocks of about 64 KB: few system calls, and
    // still no copy of the whole page.
    const size_t stored = static_cast<size_t>(videoMode.bytesPerPixel) * width;
    std::vector<uint8_t> screenRow(stored, 0);
    const size_t rowsPerBlock = std::max<size_t>(1, 65536 / std::max<size_t>(rowSize, 1));
    std::vector<uint8_t> block(rowsPerBlock * rowSize, 0);
    size_t filled = 0;
    for (size_t n = 0; n < height; ++n) {
        const auto y = static_cast<int16_t>(height - 1 - n);
        GetRow(y, 0, static_cast<int16_t>(width - 1), screenRow.data(), screenRow.size());
        uint8_t* out = &block[filled * rowSize];
        ConvertRow(format, screenRow.data(), out, width);
        std::fill(out + width * fileBytesPerPixel, out + rowSize, 0);
        if (++filled == rowsPerBlock || n + 1 == height) {
            if (const FileError error = file.Write(block.data(), filled * rowSize);
                error != FileError::kNone)
                return error;
            filled = 0;
        }
    }
    return FileError::kNone;
}

}  // namespace

FileError WritePage(const std::string& path, int16_t page) {
    OutputFile file;
    if (const FileError error = file.Open(path); error != FileError::kNone)
        return error;
    // The rows are read from the active page: make the wanted page active for
    // the moment of the copy.
    const int16_t active = videoMode.activePage;
    SetActivePage(page);
    const FileError written = WriteActivePage(file);
    SetActivePage(active);
    if (written != FileError::kNone) {
        file.Abort();
        return written;
    }
    return file.Commit();
}

bool WritePageBmp(const std::string& path, int16_t page) {
    const FileError error = WritePage(path, page);
    if (error == FileError::kNone)
        return true;
    // For the screenshot command's message: the nearest error number.
    errno = error == FileError::kDiskFull       ? ENOSPC
            : error == FileError::kFileNotFound ? ENOENT
            : error == FileError::kPathNotFound ? ENOENT
            : error == FileError::kNotRegular   ? EISDIR
                                                : EACCES;
    return false;
}

void SaveSnapshot(std::string& fileName) {
    if (fileName.empty())
        return;
    AppendBmpExtension(fileName);
    if (const FileError error = WritePage(fileName, videoMode.activePage);
        error != FileError::kNone)
        FileFatal(error, fileName);
}
