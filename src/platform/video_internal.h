// The adapter's state, shared by the back ends inside the platform layer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"

struct VideoState {
    bool hasDisplay = true;
    PlatformMode mode;
    uint16_t currentMode = 3;  // text
    bool textMode = true;
    std::vector<uint8_t> memory;
    std::atomic<uint32_t> displayStart{0};
    std::array<std::array<uint8_t, 3>, 256> palette{};
    std::mutex mutex;  // held while the memory is replaced
};

VideoState& PlatformVideoState();

// Converts the page on display (the play area, or the whole page when full is
// set) into ARGB8888 pixels, under the video lock.
void CaptureDisplay(bool full, std::vector<uint32_t>& out, int& width, int& height);
