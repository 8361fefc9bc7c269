// Polls like the game's play loop - key table, tick counts, fine clock, one
// PlatformWait per pass - and moves a bar on its page with every physics step
// (50 a second), so the window has new frames to show at the game's rate. For CPU figures: run it
// with
// --stats (headless --realtime --script, or in a window) and read the line.
#include <cstdint>

#include "input/keyboard.h"
#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "port/entry.h"

namespace {

uint64_t passes = 0;
uint64_t steps = 0;

// Moves a 16-pixel white bar two pixels to the right on a dark page.
void DrawBar(uint8_t* memory, int position) {
    const int old = (position + 320 - 2) % 320;
    for (int y = 0; y < 240; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(memory + y * 640);
        for (int i = 0; i < 2; ++i)
            row[(old + i) % 320] = static_cast<uint16_t>((y / 8) << 11);
        for (int i = 0; i < 16; ++i)
            row[(position + i) % 320] = 0xFFFF;
    }
}

void ProbeMain() {
    for (const PlatformMode& m : PlatformGetModeList()) {
        if (m.xResolution == 320 && m.yResolution == 240 && m.bitsPerPixel == 16) {
            PlatformSetMode(m.number);
            break;
        }
    }
    PlatformRegisterStat("passes", &passes);
    PlatformRegisterStat("steps", &steps);
    StartGameServices();
    int position = 0;
    while (KeyDown(1) == 0) {
        ++passes;
        if (BaseTicks() >= 2) {  // a physics step, as in play
            ResetBaseTicks();
            ++steps;
            position = (position + 2) % 320;
            DrawBar(PlatformVideoMemory(), position);
        }
        if (TimerCount(1) >= 1)
            ResetTimerCount(1);
        if (TimerCount(2) >= 1)
            ResetTimerCount(2);
        (void)FineClock();
        PlatformWait();
    }
    PlatformExit(0);
}

}  // namespace

int main(int argc, char** argv) {
    return PlatformRun(argc, argv, ProbeMain);
}
