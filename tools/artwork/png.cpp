/*
 * Encodes a picture as a complete PNG in memory. EncodePng lays the pixels out as filtered rows,
 * Deflate compresses them through a BitWriter, and PutChunk wraps the results with length and
 * checksum. The compressor tries two match distances, one pixel and one row back, so it suits
 * flat, blocky images and does little for others. Adler32 covers the bytes before compression,
 * while the chunk checksum covers them after it.
 */
#include "tools/artwork/png.h"

#include "machine/crc32.h"

#include <array>
#include <string>

namespace {

void Put32BigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Reducing both sums at every byte keeps them below 65521, so they cannot overflow and b fits the
// upper 16 bits.
uint32_t Adler32(const std::vector<uint8_t>& bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The length counts the data alone, but the checksum also covers the four type letters, hence
// start is taken after the length. type must have at least four characters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32BigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32BigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// Deflate output, least significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;
    int count = 0;

    // value must fit in n bits, or its excess would corrupt the bits that follow. Fewer than 8
    // bits are pending on entry, so the longest field used here, 13 bits, fits easily in 32.
    void Bits(uint32_t value, int n) {
        pending |= value << count;
        count += n;
        while (count >= 8) {
            bytes.push_back(uint8_t(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int n) {
        // Bits sends the lowest bit first, so the code is mirrored: the 7-bit code 0000001 is
        // passed on as 1000000.
        uint32_t reversed = 0;
        for (int i = 0; i < n; ++i)
            reversed |= ((code >> i) & 1) << (n - 1 - i);
        Bits(reversed, n);
    }
    // The last partial byte is filled up with zero bits.
    void Flush() {
        if (count > 0)
            bytes.push_back(uint8_t(pending));
        pending = 0;
        count = 0;
    }
};

// The fixed literal/length code of deflate.
void PutSymbol(BitWriter& w, int symbol) {
    // Symbols 0 to 255 are literal bytes, 256 ends the block and higher ones are match lengths.
    // Code lengths differ by range: 143 takes 8 bits, 144 takes 9 and 256 takes 7.
    if (symbol < 144)
        w.Code(0x30 + uint32_t(symbol), 8);
    else if (symbol < 256)
        w.Code(0x190 + uint32_t(symbol - 144), 9);
    else if (symbol < 280)
        w.Code(uint32_t(symbol - 256), 7);
    else
        w.Code(0xC0 + uint32_t(symbol - 280), 8);
}

// Entry l belongs to symbol 257 + l: the shortest length it stands for, and below it the number of
// extra bits that select a longer one. The distance tables work the same way.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Finds the last table entry not above the value and sends the remainder as extra bits. Length 40
// gives l = 16 (base 35), so symbol 273 and then 5 in 3 bits. length must be 3 to 258 and distance
// 1 to 32768.
void PutMatch(BitWriter& w, int length, int distance) {
    int l = 28;
    while (kLengthBase[size_t(l)] > length)
        --l;
    PutSymbol(w, 257 + l);
    w.Bits(uint32_t(length - kLengthBase[size_t(l)]), kLengthExtra[size_t(l)]);
    int d = 29;
    while (kDistanceBase[size_t(d)] > distance)
        --d;
    w.Code(uint32_t(d), 5);
    w.Bits(uint32_t(distance - kDistanceBase[size_t(d)]), kDistanceExtra[size_t(d)]);
}

// One fixed-code block. An icon is runs of equal pixels and rows equal to
// the row above, so matches at those two distances are all it needs.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int pixelBytes, int rowBytes) {
    BitWriter w;
    w.Bits(1, 1);  // the last block
    w.Bits(1, 2);  // fixed codes
    size_t at = 0;
    while (at < data.size()) {
        int best = 0, bestDistance = 0;
        for (int distance : {pixelBytes, rowBytes}) {
            // A match may not reach back before the start of the data or beyond deflate's 32 KB
            // window.
            if (size_t(distance) > at || distance > 32768)
                continue;
            int length = 0;
            // The source may overlap the bytes being matched: at distance 4 a single pixel can
            // repeat for up to 258 bytes, because a decoder copies byte by byte.
            while (length < 258 && at + size_t(length) < data.size() &&
                   data[at + size_t(length)] == data[at + size_t(length) - size_t(distance)])
                ++length;
            if (length > best) {
                best = length;
                bestDistance = distance;
            }
        }
        // Deflate has no match shorter than 3 bytes, so those go out as literals.
        if (best >= 3) {
            PutMatch(w, best, bestDistance);
            at += size_t(best);
        } else {
            PutSymbol(w, data[at]);
            ++at;
        }
    }
    PutSymbol(w, 256);
    w.Flush();
    return w.bytes;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Picture& picture) {
    // One filter byte and four bytes per pixel; this is also the distance to the same byte in the
    // row above.
    const int rowBytes = 1 + picture.width * 4;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(rowBytes) * size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = picture.At(x, y);
            const bool clear = c == kKey;
            raw.push_back(clear ? 0 : c.r);
            raw.push_back(clear ? 0 : c.g);
            raw.push_back(clear ? 0 : c.b);
            raw.push_back(clear ? 0 : 255);
        }
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32BigEndian(header, uint32_t(picture.width));
    Put32BigEndian(header, uint32_t(picture.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(out, "IHDR", header);

    // The two bytes read as a big-endian number must divide by 31: 0x7801 = 30721 = 31 * 991.
    std::vector<uint8_t> stream = {0x78, 0x01};  // deflate, 32 KB window, no dictionary
    const std::vector<uint8_t> body = Deflate(raw, 4, rowBytes);
    stream.insert(stream.end(), body.begin(), body.end());
    Put32BigEndian(stream, Adler32(raw));
    PutChunk(out, "IDAT", stream);
    PutChunk(out, "IEND", {});
    return out;
}
