/*
 * Serialises a picture as BMP bytes in memory and puts byte arrays on disk. The two steps are
 * separate, so WriteFile serves any format.
 */
#include "tools/artwork/picture.h"

#include <cstdio>

namespace {

// Low byte first, as BMP requires whatever the host's byte order.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const Picture& picture) {
    // Rounds up to a multiple of 4: 50 pixels take 150 bytes and are stored as 152.
    const uint32_t rowBytes = (uint32_t(picture.width) * 3 + 3) / 4 * 4;
    const uint32_t imageBytes = rowBytes * uint32_t(picture.height);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + imageBytes);
    Put32(out, 0);   // reserved
    Put32(out, 54);  // pixel data offset
    Put32(out, 40);
    Put32(out, uint32_t(picture.width));
    // A positive height declares bottom-up rows, so the loop below must start at the last one.
    Put32(out, uint32_t(picture.height));
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // no compression
    Put32(out, imageBytes);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = picture.At(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (uint32_t pad = uint32_t(picture.width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. The rename comes
    // last, which leaves an existing file at path untouched when writing fails.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
