// Shared set-up for the graphics tests: a one-mode adapter of a chosen size
// and depth, switched to through the real mode selection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/video.h"
#include "machine/platform.h"
#include "machine/testing.h"

namespace graphics_test {

// A mode as the adapter would describe it; bytesPerLine 0 means no padding.
inline PlatformMode MakeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t depth,
                             uint16_t bytesPerLine = 0, uint8_t pages = 2) {
    return PlatformDescribeMode(number, width, height, depth, bytesPerLine, pages);
}

// Offers exactly this mode and switches to it from the text screen, so video
// memory is fresh and zeroed.
void UseMode(uint16_t width, uint16_t height, int16_t depth, uint16_t bytesPerLine = 0,
             uint8_t pages = 2);

inline uint8_t* Memory() {
    return PlatformVideoMemory();
}

// Bytes of video memory at an offset, as a vector for easy comparison.
inline std::vector<uint8_t> BytesAt(size_t offset, size_t count) {
    return std::vector<uint8_t>(Memory() + offset, Memory() + offset + count);
}

// Offset of (x, y) on page 0 of the mode in force.
inline size_t OffsetOf(int x, int y) {
    return static_cast<size_t>(y) * videoMode.bytesPerLine +
           static_cast<size_t>(x) * static_cast<size_t>(videoMode.bytesPerPixel);
}

// Each test starts from the record before any mode and the adapter's
// own list of modes.
class GraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// The depths of the five pixel formats.
inline constexpr int16_t kAllDepths[] = {8, 15, 16, 24, 32};

}  // namespace graphics_test
