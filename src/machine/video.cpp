// The adapter: its list of modes, the video memory of the mode in force, the
// 8-bit palette and the display start. Shared by the back ends.
#include <algorithm>
#include <array>
#include <string>

#include "machine/backend.h"
#include "machine/convert.h"
#include "machine/hash.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "machine/video_internal.h"

namespace {

struct Resolution {
    uint16_t width;
    uint16_t height;
};

// Every resolution offered has a preset operation in the graphics layer.
constexpr std::array<Resolution, 21> kResolutions = {{
    {1024, 768},  {1152, 864},  {1280, 1024}, {1280, 960}, {1600, 1200}, {1920, 1080}, {1920, 1200},
    {1920, 1440}, {2048, 1536}, {320, 200},   {320, 240},  {320, 400},   {320, 480},   {400, 300},
    {512, 384},   {640, 350},   {640, 400},   {640, 480},  {720, 480},   {720, 576},   {800, 600},
}};

// Numbers run on from 0x100 with five depths to a resolution, so 21 x 5 entries take 0x100..0x168.
// 640 x 480 is entry 17 counted from 0, so its 8-bit mode is 0x100 + 17 x 5 = 0x155. Moving or
// inserting a resolution renumbers every mode after it.
std::vector<PlatformMode> DefaultModes() {
    std::vector<PlatformMode> modes;
    uint16_t number = 0x100;
    for (const Resolution& r : kResolutions) {
        for (uint8_t depth : {8, 15, 16, 24, 32}) {
            // Two pages each, for double buffering.
            modes.push_back(PlatformDescribeMode(number++, r.width, r.height, depth));
        }
    }
    return modes;
}

// Built on first use, so the list is ready whatever order static objects are initialised in. The
// reference is writable, which is how PlatformSetModeList replaces it.
std::vector<PlatformMode>& Modes() {
    static std::vector<PlatformMode> modes = DefaultModes();
    return modes;
}

VideoState video;
// Counts what may have changed the picture on display: every hand-out of video
// memory (all drawing starts with one), a new mode, display start or palette.
uint64_t pageChanges = 1;
std::string displayError;
// Drawing owed to the page, run before anything reads or writes it.
void (*pendingPaint)() = nullptr;

void PaintPending() {
    if (pendingPaint == nullptr)
        return;
    // Cleared before the call because paint asks for video memory, which comes back here: left
    // set, it would call itself without end.
    void (*paint)() = pendingPaint;
    pendingPaint = nullptr;  // it draws, and so asks for the memory itself
    paint();
}

}  // namespace

bool PlatformPaintWhenRead(void (*paint)()) {
    if (ActiveBackend().present != nullptr)
        return false;
    pendingPaint = paint;
    return true;
}

void SetDisplayAbsent(const std::string& reason) {
    video.hasDisplay = false;
    displayError = reason;
}

void PlatformSetDisplayAbsent(const std::string& reason) {
    SetDisplayAbsent(reason);
}

std::string DisplayError() {
    return displayError;
}

// Owed drawing comes first, so the conversion sees the finished page. The source only points at
// the memory and palette held here; the result goes to out.
void CaptureDisplay(bool full, std::vector<uint32_t>& out, int& width, int& height) {
    PaintPending();
    DisplaySource source;
    source.memory = video.memory.data();
    source.memorySize = video.memory.size();
    source.mode = video.mode;
    source.displayStart = video.displayStart;
    source.palette = &video.palette;
    source.textMode = video.textMode;
    ConvertDisplay(source, full, out, width, height);
}

// The hash depends on the order of its parts: mode number, then the palette in 8-bit modes only,
// then the lines on display. Changing the order or the parts makes earlier recorded hashes
// disagree.
uint64_t HashShownPicture() {
    PaintPending();
    const PlatformMode& m = video.mode;
    uint64_t hash = HashBytes(kHashStart, &m.number, sizeof m.number);
    if (m.bitsPerPixel == kPaletteDepth)
        hash = HashBytes(hash, video.palette.data(), sizeof video.palette);
    // Widened first, since a 32-bit product could wrap. In 640 x 480 x 8 with two pages (614400
    // bytes), display start 600 gives begin 384000 and length 307200, of which the 230400 bytes
    // left are hashed.
    const size_t begin = static_cast<size_t>(video.displayStart) * m.bytesPerScanLine;
    const size_t length = static_cast<size_t>(m.yResolution) * m.bytesPerScanLine;
    // Also keeps the subtraction below from wrapping when the display start lies past the end of
    // memory.
    if (begin < video.memory.size())
        hash = HashBytes(hash, video.memory.data() + begin,
                         std::min(length, video.memory.size() - begin));
    return hash;
}

PlatformMode PlatformDescribeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t depth,
                                  uint16_t bytesPerLine, uint8_t pages) {
    PlatformMode m;
    m.number = number;
    m.xResolution = width;
    m.yResolution = height;
    // 15-bit pixels take two bytes like 16-bit ones, so a 640-pixel line is 1280 bytes at either
    // depth.
    const uint16_t bytes = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
    m.bytesPerScanLine = bytesPerLine != 0 ? bytesPerLine : static_cast<uint16_t>(width * bytes);
    m.bitsPerPixel = depth;
    m.memoryModel = depth == kPaletteDepth ? kMemoryModelPacked : kMemoryModelDirect;
    m.numberOfImagePages = static_cast<uint8_t>(pages - 1);
    if (depth == 15) {
        m.redMaskSize = m.greenMaskSize = m.blueMaskSize = 5;
    } else if (depth == 16) {
        m.redMaskSize = 5;
        m.greenMaskSize = 6;
        m.blueMaskSize = 5;
    } else if (depth >= 24) {
        m.redMaskSize = m.greenMaskSize = m.blueMaskSize = 8;
    }
    m.winGranularity = 64;
    return m;
}

bool PlatformHasDisplay() {
    return video.hasDisplay;
}

// The first entry with the number wins; info is left untouched when none matches.
bool PlatformQueryMode(uint16_t number, PlatformMode& info) {
    for (const PlatformMode& m : Modes()) {
        if (m.number == number) {
            info = m;
            return true;
        }
    }
    return false;
}

// The mode in force is a copy, so it stays as it is even when its entry goes.
void PlatformSetModeList(const std::vector<PlatformMode>& modes) {
    Modes() = modes;
}

const std::vector<PlatformMode>& PlatformGetModeList() {
    return Modes();
}

// Owed drawing runs while its own mode is still in force. An unknown number then leaves mode,
// memory and display start alone. The palette is kept across a switch.
void PlatformSetMode(uint16_t number) {
    PaintPending();
    PlatformMode m;
    if (number == kMode13h) {
        m.number = kMode13h;
        m.xResolution = 320;
        m.yResolution = 200;
        m.bytesPerScanLine = 320;
        m.bitsPerPixel = 8;
        m.memoryModel = kMemoryModelPacked;
        m.numberOfImagePages = 0;
    } else if (!PlatformQueryMode(number, m)) {
        return;
    }
    ++pageChanges;
    video.mode = m;
    video.currentMode = number;
    // The field holds pages - 1, hence the + 1: 640 x 480 x 8 with two pages gives 2 x 480 x 640 =
    // 614400 bytes.
    const size_t bytes =
        static_cast<size_t>(m.numberOfImagePages + 1) * m.yResolution * m.bytesPerScanLine;
    if (bytes == video.memory.size()) {
        std::fill(video.memory.begin(), video.memory.end(), uint8_t{0});
    } else {
        // Memory of another size comes zeroed (see LineAlignedAllocator).
        decltype(video.memory)().swap(video.memory);
        video.memory.resize(bytes);
    }
    video.displayStart = 0;
    video.textMode = false;
}

uint16_t PlatformCurrentMode() {
    return video.currentMode;
}

// Only the reported mode number and the text flag change; the last graphics mode's description and
// memory stay.
void PlatformTextMode() {
    PaintPending();
    ++pageChanges;
    video.currentMode = 3;
    video.textMode = true;
}

uint64_t PageChanges() {
    return pageChanges;
}

uint8_t* PlatformVideoMemory() {
    PaintPending();
    ++pageChanges;
    return video.memory.data();
}

size_t PlatformVideoMemorySize() {
    return video.memory.size();
}

// Setting the same line again is no change, so the page need not be converted anew.
void PlatformSetDisplayStart(uint32_t line) {
    if (line != video.displayStart)
        ++pageChanges;
    video.displayStart = line;
}

uint32_t PlatformGetDisplayStart() {
    return video.displayStart;
}

void PlatformSetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    PaintPending();
    ++pageChanges;
    // Only the low six bits are kept: 63 stays 63, 64 becomes 0.
    video.palette[index] = {static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                            static_cast<uint8_t>(blue & 63)};
}

void PlatformGetPaletteEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = video.palette[index][0];
    green = video.palette[index][1];
    blue = video.palette[index][2];
}
