// The current video mode, the five pixel formats and the page model.
//
// All drawing goes straight into video memory (PlatformVideoMemory), laid out
// page after page, line after line, bytesPerLine apart. Colours travel as
// ColourValue: red in bits 16-23, green 8-15, blue 0-7, each already in the
// mode's precision; in the 8-bit format a palette index; -1 means "none".
#pragma once

#include <cstdint>

using ColourValue = int32_t;

// Pixel-format codes. Note that 3 is 32 bits and 4 is 24 bits.
enum PixelFormat : int16_t {
    kFormat8 = 0,
    kFormat15 = 1,
    kFormat16 = 2,
    kFormat32 = 3,
    kFormat24 = 4,
};

// The single current-mode record.
struct VideoModeState {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytesPerLine = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t lastPage = 0;
    uint16_t bankShift = 0;
    int16_t pixelFormat = 0;
    int16_t bytesPerPixel = 1;
    uint8_t pixelShift = 0;
    int16_t activePage = 0;
    int16_t pageOriginY = 0;
    int16_t shownPage = 0;
    int16_t clipLeft = 0;
    int16_t clipTop = 0;
    int16_t clipRight = 0;   // exclusive
    int16_t clipBottom = 0;  // exclusive
    uint16_t windowPosition = 0;
    int32_t transparentKey = -1;
    const uint8_t* font = nullptr;
    int16_t glyphWidth = 8;
    int16_t glyphHeight = 16;
};

extern VideoModeState videoMode;

// Back to the state before any mode was set (tests).
void ResetVideoModeState();

uint16_t GetBytesPerLine();
uint16_t GetScreenWidth();
uint16_t GetScreenHeight();
int16_t GetPixelFormat();
void SetPixelFormat(int16_t code);

void SetActivePage(int16_t page);
void ShowPage(int16_t page);

ColourValue MakeColour(int16_t r, int16_t g, int16_t b);
int32_t PackRgb(int16_t r, int16_t g, int16_t b);
ColourValue UnpackPixel(int32_t pixel);

// The stored form of a colour in the current format (15/16-bit: the word;
// others: the value itself, 24-bit taken as its low three bytes).
int32_t PackColour(ColourValue colour);
