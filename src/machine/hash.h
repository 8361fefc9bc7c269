// 64-bit FNV-1a: the hash of the picture shown, which a recording checks.
#pragma once

#include <cstddef>
#include <cstdint>

// Start from kHashStart.
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
uint64_t HashBytes(uint64_t hash, const void* data, size_t size);
