// PNG pictures without libpng, for the browser build (no system libraries
// there): the pixel rows in stored, uncompressed deflate blocks. Larger files
// than a compressing writer's, the same pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/services.h"

// The page offers a new picture as a download (web_library.js).
extern "C" void plimbo_web_saved(const char* path);

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc32(out.data() + start, out.size() - start));
}

Bytes Encode(const uint32_t* pixels, int width, int height) {
    // Each row: filter type 0, then red, green, blue.
    Bytes raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p)});
        }
    }
    Bytes z = {0x78, 0x01};  // zlib header: deflate, no preset dictionary
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0;;) {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (last)
            break;
    }
    Put32(z, (b << 16) | a);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    return out;
}

// Writes to fd and closes it; false with error set.
bool WriteTo(int fd, const uint32_t* pixels, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        close(fd);
        error = "no picture";
        return false;
    }
    const Bytes png = Encode(pixels, width, height);
    bool ok = WriteAll(fd, png.data(), png.size());
    if (!ok)
        error = std::strerror(errno);
    if (close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteTo(fd, pixels, width, height, error)) {
        error = path + ": " + error;
        unlink(path.c_str());
        return false;
    }
    return true;
}

std::string WriteNewPng(const std::string& folder, std::time_t when, const uint32_t* pixels,
                        int width, int height, std::string& error) {
    if (folder.empty()) {
        error = "no folder for screenshots";
        return "";
    }
    mkdir(folder.c_str(), 0755);
    std::string path;
    const int fd = CreateNewPicture(folder, when, path, error);
    if (fd < 0)
        return "";
    if (!WriteTo(fd, pixels, width, height, error)) {
        error = path + ": " + error;
        unlink(path.c_str());
        return "";
    }
    plimbo_web_saved(path.c_str());
    return path;
}

// In the page the pictures are kept in the page's memory and each is offered
// as a download as it is made.
std::string ScreenshotFolder() {
    return "/screenshots";
}
