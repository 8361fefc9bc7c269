/*
 * Folds bytes into hash; pass the result back in to continue over more data.
 */
#include "machine/hash.h"

uint64_t HashBytes(uint64_t hash, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}
