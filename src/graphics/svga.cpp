// Mode selection: the search over the adapter's mode list, switching to the
// mode found, the presets and the return to the text screen.
#include "graphics/svga.h"

#include <string>

#include "graphics/text.h"
#include "graphics/video.h"
#include "machine/platform.h"

namespace {

// Graphics failures end the program with this status (file failures use 255).
constexpr int kGraphicsFailure = 1;

constexpr uint16_t kFirstModeNumber = 256;
constexpr uint16_t kLastModeNumber = 1024;

// One row ties a requested depth to the pixel format that SetVideoMode installs and the mask sizes
// that Matches demands. Supporting a further depth starts with a row here, because a depth without
// one can never match a mode.
struct Depth {
    int16_t depth;
    int16_t pixelFormat;
    uint8_t red, green, blue;  // mask sizes a mode must report; unused for 8 bits
};

constexpr Depth kDepths[] = {
    {8, kFormat8, 0, 0, 0},   {15, kFormat15, 5, 5, 5}, {16, kFormat16, 5, 6, 5},
    {24, kFormat24, 8, 8, 8}, {32, kFormat32, 8, 8, 8},
};

// The pointer leads into the constant table, so it stays valid and needs no release; null means
// the depth has no row.
const Depth* LookUpDepth(int16_t depth) {
    for (const Depth& d : kDepths) {
        if (d.depth == depth)
            return &d;
    }
    return nullptr;
}

// How many times 64 KB halves to reach the window granularity, or -1 when it
// never does (a granularity that is not a power of two from 1 to 64 KB).
int BankShiftFor(uint16_t granularity) {
    // Size runs 64, 32, 16 down to 1 while shift counts the halvings: a granularity of 16 gives 2
    // and 64 gives 0. A granularity of 0 equals none of them and gives -1.
    uint16_t size = 64;
    for (int shift = 0; shift <= 6; ++shift, size /= 2) {
        if (size == granularity)
            return shift;
    }
    return -1;
}

bool Matches(const PlatformMode& m, int16_t width, int16_t height, int16_t depth, const Depth* d) {
    if (m.xResolution != width || m.yResolution != height || m.bitsPerPixel != depth) {
        return false;
    }
    if (d == nullptr)
        return false;
    // Such a window could not be positioned; flat memory would not care, but
    // the bank arithmetic must stay meaningful.
    if (BankShiftFor(m.winGranularity) < 0)
        return false;
    // Palette modes are judged by memory model alone, which is why the mask sizes in the 8-bit row
    // are never compared.
    if (depth == kPaletteDepth)
        return m.memoryModel >= kMemoryModelPacked;
    // All three sizes must agree: a mode reporting 16 bits with masks 5, 5, 5 is refused for depth
    // 16, whose green mask must be 6.
    return m.redMaskSize == d->red && m.greenMaskSize == d->green && m.blueMaskSize == d->blue;
}

}  // namespace

int16_t IsVesaPresent() {
    return PlatformHasDisplay() ? -1 : 0;
}

void ReturnToTextMode() {
    PlatformTextMode();
}

int32_t FindVideoMode(int16_t width, int16_t height, int16_t depth) {
    const Depth* d = LookUpDepth(depth);
    // Both ends are tried and the first match wins, so the lowest fitting number is returned.
    for (uint32_t number = kFirstModeNumber; number <= kLastModeNumber; ++number) {
        PlatformMode info{};
        info.winGranularity = 0;
        if (!PlatformQueryMode(static_cast<uint16_t>(number), info))
            continue;
        // Without this test a request for width 0 could match an entry that reports no size.
        if (info.xResolution == 0)
            continue;
        if (Matches(info, width, height, depth, d))
            return static_cast<int32_t>(number);
    }
    // Reached only after the whole list has failed, so a listed 320 x 200 x 8 mode takes
    // precedence.
    if (width == 320 && height == 200 && depth == 8)
        return kMode13h;
    return -1;
}

// Fills the mode record for a given number. It sets neither pixel format nor font itself;
// SetVideoMode does that around the call.
void SetHardwareMode(uint16_t modeNumber) {
    bool switched = false;
    if (modeNumber == kMode13h) {
        if (PlatformCurrentMode() != kMode13h) {
            PlatformSetMode(kMode13h);
            switched = true;
        }
        videoMode.width = 320;
        videoMode.height = 200;
        videoMode.bytesPerLine = 320;
        videoMode.bitsPerPixel = 8;
        videoMode.lastPage = 0;
        videoMode.bankShift = 0;
    } else {
        PlatformMode info{};
        PlatformQueryMode(modeNumber, info);
        // Asking for the mode already in force keeps the picture in video memory.
        if (PlatformCurrentMode() != modeNumber) {
            PlatformSetMode(modeNumber);
            switched = true;
        }
        videoMode.width = info.xResolution;
        videoMode.height = info.yResolution;
        videoMode.bytesPerLine = info.bytesPerScanLine;
        videoMode.bitsPerPixel = info.bitsPerPixel;
        videoMode.lastPage = info.numberOfImagePages;
        const int shift = BankShiftFor(info.winGranularity);
        // A direct caller may pass a mode that Matches never checked; -1 would turn into 65535 in
        // the unsigned field.
        videoMode.bankShift = static_cast<uint16_t>(shift < 0 ? 0 : shift);
    }
    videoMode.clipLeft = 0;
    videoMode.clipTop = 0;
    // The right and bottom limits are exclusive: at width 320 the last column drawn is 319.
    videoMode.clipRight = static_cast<int16_t>(videoMode.width);
    videoMode.clipBottom = static_cast<int16_t>(videoMode.height);
    videoMode.activePage = 0;
    videoMode.pageOriginY = 0;
    // When the mode was already in force, the bank window and the shown page stay as they were, so
    // their records must too. The active page and clip rectangle are reset either way.
    if (switched) {
        videoMode.windowPosition = 0;
        videoMode.shownPage = 0;
    }
}

void SetVideoMode(const int16_t& width, const int16_t& height, int16_t& depth) {
    if (IsVesaPresent() == 0) {
        ReturnToTextMode();
        PlatformFatal("VESA not supported", "There is no display to draw on.", kGraphicsFailure);
    }
    // Kept for the failure message, since depth may be overwritten with -1 below.
    const int16_t requested = depth;
    const Depth* d = LookUpDepth(depth);
    if (d == nullptr) {
        // With -1 the search finds no table row and cannot reach the 8-bit fallback, so the call
        // ends in the failure branch.
        depth = -1;
    } else {
        SetPixelFormat(d->pixelFormat);
    }
    const int32_t number = FindVideoMode(width, height, depth);
    if (number < 0) {
        ReturnToTextMode();
        PlatformFatal("VESA: Mode not found",
                      "No " + std::to_string(width) + " x " + std::to_string(height) +
                          " mode with " + std::to_string(requested) + " bits per pixel.",
                      kGraphicsFailure);
    }
    SetHardwareMode(static_cast<uint16_t>(number));
    SelectFont(1);
}

namespace {

void Preset(int16_t width, int16_t height, int16_t& depth, bool smallFont) {
    SetVideoMode(width, height, depth);
    // Must follow SetVideoMode, which finishes by selecting set 1 and would undo an earlier
    // choice.
    if (smallFont)
        SelectFont(0);
}

}  // namespace

void SetMode1024x768(int16_t& depth) {
    Preset(1024, 768, depth, false);
}
void SetMode1152x864(int16_t& depth) {
    Preset(1152, 864, depth, false);
}
void SetMode1280x1024(int16_t& depth) {
    Preset(1280, 1024, depth, false);
}
void SetMode1280x960(int16_t& depth) {
    Preset(1280, 960, depth, false);
}
void SetMode1600x1200(int16_t& depth) {
    Preset(1600, 1200, depth, false);
}
void SetMode1920x1080(int16_t& depth) {
    Preset(1920, 1080, depth, false);
}
void SetMode1920x1200(int16_t& depth) {
    Preset(1920, 1200, depth, false);
}
void SetMode1920x1440(int16_t& depth) {
    Preset(1920, 1440, depth, false);
}
void SetMode2048x1536(int16_t& depth) {
    Preset(2048, 1536, depth, false);
}
// At depth 8 this preset can fall back to mode 0x13; other depths need a listed mode.
void SetMode320x200(int16_t& depth) {
    Preset(320, 200, depth, true);
}
void SetMode320x240(int16_t& depth) {
    Preset(320, 240, depth, true);
}
void SetMode320x400(int16_t& depth) {
    Preset(320, 400, depth, true);
}
void SetMode320x480(int16_t& depth) {
    Preset(320, 480, depth, false);
}
void SetMode400x300(int16_t& depth) {
    Preset(400, 300, depth, false);
}
void SetMode512x384(int16_t& depth) {
    Preset(512, 384, depth, false);
}
void SetMode640x350(int16_t& depth) {
    Preset(640, 350, depth, false);
}
void SetMode640x400(int16_t& depth) {
    Preset(640, 400, depth, false);
}
void SetMode640x480(int16_t& depth) {
    Preset(640, 480, depth, false);
}
void SetMode720x480(int16_t& depth) {
    Preset(720, 480, depth, false);
}
void SetMode720x576(int16_t& depth) {
    Preset(720, 576, depth, false);
}
void SetMode800x600(int16_t& depth) {
    Preset(800, 600, depth, false);
}
