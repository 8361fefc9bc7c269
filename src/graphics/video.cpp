// The mode record, the pixel formats, the colour conversions and the pages.
#include "graphics/video.h"

#include "machine/platform.h"

VideoModeState videoMode;

void ResetVideoModeState() {
    videoMode = VideoModeState{};
}

uint16_t GetBytesPerLine() {
    return videoMode.bytesPerLine;
}
uint16_t GetScreenWidth() {
    return videoMode.width;
}
uint16_t GetScreenHeight() {
    return videoMode.height;
}
int16_t GetPixelFormat() {
    return videoMode.pixelFormat;
}

// The code is cut to its low byte before the range check, so 256 selects format 0, while -1
// becomes 255 and changes nothing. bitsPerPixel is not touched here, yet the colour conversions
// below switch on it, so whoever changes the format must keep the two in step.
void SetPixelFormat(int16_t code) {
    struct Format {
        int16_t bytesPerPixel;
        uint8_t pixelShift;
    };
    // Indexed by code; 24 bits is shifted by 1 and then x is added once more.
    static constexpr Format kFormats[] = {{1, 0}, {2, 1}, {2, 1}, {4, 2}, {3, 1}};
    const uint8_t c = static_cast<uint8_t>(code);
    if (c > 4)
        return;
    videoMode.pixelFormat = c;
    videoMode.bytesPerPixel = kFormats[c].bytesPerPixel;
    videoMode.pixelShift = kFormats[c].pixelShift;
}

void SetActivePage(int16_t page) {
    // The page number is a signed byte: 255 is -1, which clamps to page 0.
    int16_t p = static_cast<int8_t>(page & 0xFF);  // NOLINT(bugprone-signed-char-misuse)
    // The upper limit comes first and zero last, so the result is never negative.
    if (p > videoMode.lastPage)
        p = videoMode.lastPage;
    if (p < 0)
        p = 0;
    videoMode.activePage = p;
    videoMode.pageOriginY = static_cast<int16_t>(p * videoMode.height);
}

void ShowPage(int16_t page) {
    // Unlike SetActivePage, a page out of range is ignored rather than clamped.
    if (page > static_cast<int16_t>(videoMode.lastPage) || page < 0)
        return;
    if (page == videoMode.shownPage)
        return;
    videoMode.shownPage = page;
    PlatformSetDisplayStart(static_cast<uint32_t>(page) * videoMode.height);
}

namespace {

// Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
int32_t Low8(int16_t v) {
    return v & 0xFF;
}

ColourValue Components(int32_t r, int32_t g, int32_t b) {
    return (r << 16) | (g << 8) | b;
}

}  // namespace

// Components lose precision but keep their ColourValue positions: white in 16 bits is 31, 63, 31,
// that is 0x1F3F1F.
ColourValue MakeColour(int16_t r, int16_t g, int16_t b) {
    const int32_t rr = Low8(r), gg = Low8(g), bb = Low8(b);
    switch (videoMode.bitsPerPixel) {
        case 15:
            return Components(rr / 8, gg / 8, bb / 8);
        case 16:
            return Components(rr / 8, gg / 4, bb / 8);
        default:
            return Components(rr, gg, bb);
    }
}

// Goes from 8-bit components straight to the stored pixel. In 16 bits, (255, 128, 0) gives 31 *
// 2048 + 32 * 32 + 0 = 64512.
int32_t PackRgb(int16_t r, int16_t g, int16_t b) {
    const int32_t rr = Low8(r), gg = Low8(g), bb = Low8(b);
    switch (videoMode.bitsPerPixel) {
        case 15:
            return (rr / 8) * 1024 + (gg / 8) * 32 + bb / 8;
        case 16:
            return (rr / 8) * 2048 + (gg / 4) * 32 + bb / 8;
        case 24:
        case 32:
            return rr * 65536 + gg * 256 + bb;
        default:
            return bb;
    }
}

ColourValue UnpackPixel(int32_t pixel) {
    const uint32_t p = static_cast<uint32_t>(pixel);
    switch (videoMode.bitsPerPixel) {
        case 15: {
            const uint32_t word = p & 0xFFFF;
            // Red is not masked to 5 bits, so bit 15 stays in it: 0xFFFF gives red 63, and
            // PackColour turns that back into 0xFFFF.
            return Components(static_cast<int32_t>(word / 1024), (word >> 5) & 31, word & 31);
        }
        case 16:
            return Components((p >> 11) & 31, (p >> 5) & 63, p & 31);
        case 24:
        case 32:
            return static_cast<ColourValue>(p & 0xFFFFFF);
        default:
            return static_cast<ColourValue>(p & 0xFF);
    }
}

// The components already have the mode's precision, so they are only moved into place, without
// PackRgb's divisions.
int32_t PackColour(ColourValue colour) {
    const uint32_t c = static_cast<uint32_t>(colour);
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (videoMode.bitsPerPixel) {
        case 15:
            return static_cast<int32_t>((r * 1024 + g * 32 + b) & 0xFFFF);
        case 16:
            return static_cast<int32_t>((r * 2048 + g * 32 + b) & 0xFFFF);
        default:
            return colour;
    }
}
