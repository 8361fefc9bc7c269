// A stand-in for the game that drives the platform the way the game does:
// it sets a 320 x 240 16-bit mode, draws a test picture (red, green, blue and
// white quarters), installs the keyboard and timer services and polls them,
// printing every change of a key with the time it was seen. PROBE_TYPED=1
// makes it read typed keys instead, as name entry does. Esc released ends it.
// Without a display it ends as the game does, with the fatal report.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "input/keyboard.h"
#include "input/timer.h"
#include "platform/platform.h"

namespace {

bool held[128] = {};

unsigned long Ms() {
    return static_cast<unsigned long>(PlatformNanos() / 1000000);
}

void Quit() {
    std::printf("%lu quit\n", Ms());
    PlatformExit(0);
}

void Screenshot(const std::string& path) {
    std::ofstream out(path);
    out << Ms() << " ms, keys held:";
    for (int code = 0; code < 128; ++code) {
        if (KeyDown(static_cast<uint8_t>(code)) != 0)
            out << ' ' << code;
    }
    out << '\n';
}

void DrawTestPicture() {
    for (const PlatformMode& m : PlatformGetModeList()) {
        if (m.xResolution == 320 && m.yResolution == 240 && m.bitsPerPixel == 16) {
            PlatformSetMode(m.number);
            break;
        }
    }
    uint8_t* memory = PlatformVideoMemory();
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
            const uint16_t c = colours[(y >= 120 ? 2 : 0) + (x >= 160 ? 1 : 0)];
            memory[(y * 320 + x) * 2] = static_cast<uint8_t>(c);
            memory[(y * 320 + x) * 2 + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

void ReadTyped() {
    for (;;) {
        const std::string s = PlatformWaitTyped();
        std::printf("%lu typed", Ms());
        for (unsigned char c : s)
            std::printf(" %02x", c);
        std::printf("\n");
        std::fflush(stdout);
        if (s == "\x1b")
            PlatformExit(0);
    }
}

void ProbeMain() {
    PlatformSetQuitHandler(Quit);
    PlatformSetScreenshotWriter(Screenshot);
    if (!PlatformHasDisplay())
        PlatformFatal("VESA not supported", PlatformDisplayError());
    DrawTestPicture();
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::getenv("PROBE_TYPED") != nullptr)
        ReadTyped();
    SetBaseRate(100);
    SetTimerRate(7, 1);
    SetTimerRate(10, 2);
    InstallTimer();
    EnableTimer(1);
    EnableTimer(2);
    InstallKeyboard();
    for (;;) {
        for (int code = 0; code < 128; ++code) {
            const bool down = KeyDown(static_cast<uint8_t>(code)) != 0;
            if (down == held[code])
                continue;
            held[code] = down;
            std::printf("%lu key %d %s base %u\n", Ms(), code, down ? "down" : "up", BaseTicks());
            std::fflush(stdout);
            if (code == 1 && !down)
                PlatformExit(0);
        }
        PlatformWait();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return PlatformRun(argc, argv, ProbeMain);
}
