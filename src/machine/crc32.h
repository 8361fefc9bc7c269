// The CRC-32 that PNG chunks and the recorded-game file both carry (the
// reflected 0xEDB88320 polynomial, started and finished with all ones).
// Plain C++ with no other platform code behind it, so stand-alone tools can
// build this one file too.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, size_t size);
