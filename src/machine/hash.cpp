#include "machine/hash.h"

#include <cstring>

namespace {

constexpr uint64_t kPrime = 0x100000001b3ull;

constexpr uint64_t PrimeToThe(int n) {
    uint64_t p = 1;
    for (int k = 0; k < n; ++k)
        p *= kPrime;
    return p;
}

// A zero byte leaves the xor as it was, so eight of them only multiply by
// the prime eight times: most of a picture is black, and this takes its
// black eight bytes at a time with the same result.
constexpr uint64_t kPrimeToTheEighth = PrimeToThe(8);

}  // namespace

uint64_t HashBytes(uint64_t hash, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    while (i < size) {
        if (size - i >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, p + i, 8);
            if (word == 0) {
                hash *= kPrimeToTheEighth;
                i += 8;
                continue;
            }
            for (const size_t end = i + 8; i < end; ++i) {
                hash ^= p[i];
                hash *= kPrime;
            }
            continue;
        }
        hash ^= p[i++];
        hash *= kPrime;
    }
    return hash;
}
