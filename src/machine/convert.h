// Turns the page on display into ARGB8888 pixels for the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/platform.h"

struct DisplaySource {
    const uint8_t* memory = nullptr;
    size_t memorySize = 0;
    PlatformMode mode;
    uint32_t displayStart = 0;  // first video-memory line on display
    const std::array<std::array<uint8_t, 3>, 256>* palette = nullptr;  // 6-bit entries
    bool textMode = true;
};

// The game draws in the 320 x 240 top-left area of a page; the window shows
// that area, or the whole page when full is set.
constexpr int kPlayWidth = 320;
constexpr int kPlayHeight = 240;

// Fills out (resized to width x height) and sets width and height. Lines past
// the end of video memory, and the whole frame in text mode, are black.
void ConvertDisplay(const DisplaySource& source, bool full, std::vector<uint32_t>& out, int& width,
                    int& height);
