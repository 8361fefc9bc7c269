// The picture hash is 64-bit FNV-1a of every byte, whatever runs of zero
// bytes it skips over: recordings made before keep matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/hash.h"

namespace {

uint64_t ByteByByte(const std::vector<uint8_t>& bytes) {
    uint64_t hash = kHashStart;
    for (const uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PictureHash, IsFnv1aOfEveryByte) {
    EXPECT_EQ(HashBytes(kHashStart, nullptr, 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(HashBytes(kHashStart, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(HashBytes(kHashStart, "foobar", 6), 0x85944171f73967e8ull);
    // Zero runs of every length at every offset, between other bytes.
    for (size_t lead = 0; lead < 9; ++lead) {
        for (size_t zeros = 0; zeros < 30; ++zeros) {
            std::vector<uint8_t> bytes = Bytes(std::string(lead, 'x'));
            bytes.insert(bytes.end(), zeros, 0);
            const std::vector<uint8_t> tail = Bytes("tail\x01");
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            EXPECT_EQ(HashBytes(kHashStart, bytes.data(), bytes.size()), ByteByByte(bytes))
                << lead << " bytes, then " << zeros << " zeros";
        }
    }
}

}  // namespace
