/*
 * Replaces the adapter's mode list with one chosen mode and puts the adapter's own list back after
 * each test, returning to the text screen and resetting the video record before each switch.
 */
#include "tests/graphics/graphics_fixture.h"

#include "graphics/svga.h"

namespace graphics_test {

namespace {
const std::vector<PlatformMode>& DefaultList() {
    static const std::vector<PlatformMode> list = PlatformGetModeList();
    return list;
}
}  // namespace

void UseMode(uint16_t width, uint16_t height, int16_t depth, uint16_t bytesPerLine, uint8_t pages) {
    PlatformSetModeList(
        {MakeMode(0x100, width, height, static_cast<uint8_t>(depth), bytesPerLine, pages)});
    PlatformTextMode();
    ResetVideoModeState();
    int16_t d = depth;
    SetVideoMode(static_cast<int16_t>(width), static_cast<int16_t>(height), d);
}

void GraphicsTest::SetUp() {
    // The first call stores the list, so it must run before UseMode replaces it.
    DefaultList();
    PlatformTextMode();
    ResetVideoModeState();
}

void GraphicsTest::TearDown() {
    PlatformSetModeList(DefaultList());
}

}  // namespace graphics_test
