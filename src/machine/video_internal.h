// The adapter's state, for the back ends inside the platform layer.
//
// The game's flow is the only one to touch it: the back ends convert the page
// on display in that same flow (inside PlatformWait) and hand pixels on from
// there, so the state needs no lock and nothing here is atomic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/platform.h"

struct VideoState {
    bool hasDisplay = true;
    PlatformMode mode;
    uint16_t currentMode = 3;  // text
    bool textMode = true;
    std::vector<uint8_t> memory;
    uint32_t displayStart = 0;
    std::array<std::array<uint8_t, 3>, 256> palette{};
};

// No display at all: the reason, for the fatal report.
void SetDisplayAbsent(const std::string& reason);
// Why there is no display (the window system's error), "" when there is one.
std::string DisplayError();

// A hash of the picture last on display (kept after the return to the text
// screen): the mode, the palette in 8-bit modes and the lines shown.
uint64_t HashShownPicture();

// Grows whenever the picture on display may have changed (see
// PlatformVideoMemory): equal readings mean the same picture, so a window
// need not convert it again.
uint64_t PageChanges();

// Converts the page on display (the play area, or the whole page when full is
// set) into ARGB8888 pixels.
void CaptureDisplay(bool full, std::vector<uint32_t>& out, int& width, int& height);
