// A stand-in for the game that drives the platform the way the game does:
// it sets a 320 x 240 16-bit mode, draws a test picture (red, green, blue and
// white quarters), installs the keyboard and timer services and polls them,
// printing every change of a key with the time it was seen. PROBE_TYPED=1
// makes it read typed keys instead, as name entry does. Esc released ends it.
// Without a display it ends as the game does, with the fatal report.
// PROBE_STUCK_QUIT=1 makes the quit handler wait for ever instead of ending.
// PROBE_PAD=1 plugs in a virtual game controller once the window is up and
// works its buttons, then unplugs it with Back still held.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "input/keyboard.h"
#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "port/contract.h"
#include "port/entry.h"

namespace {

bool held[128] = {};

unsigned long Ms() {
    return static_cast<unsigned long>(PlatformNanos() / 1000000);
}

void Quit() {
    std::printf("%lu quit\n", Ms());
    std::fflush(stdout);
    // A shutdown that never finishes, for the second signal to cut short.
    if (std::getenv("PROBE_STUCK_QUIT") != nullptr) {
        for (;;)
            PlatformWait();
    }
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

// The controller's script: a button and its new state, 150 ms apart. A and
// D-pad up share the Up arrow; B has no key; Back is left held when the
// controller is unplugged, whose release of Esc then ends the probe.
struct PadStep {
    SDL_GameControllerButton button;
    Uint8 state;
};
constexpr PadStep kPadSteps[] = {
    {SDL_CONTROLLER_BUTTON_A, 1},         {SDL_CONTROLLER_BUTTON_DPAD_UP, 1},
    {SDL_CONTROLLER_BUTTON_A, 0},         {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
    {SDL_CONTROLLER_BUTTON_START, 1},     {SDL_CONTROLLER_BUTTON_START, 0},
    {SDL_CONTROLLER_BUTTON_X, 1},         {SDL_CONTROLLER_BUTTON_X, 0},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0},
    {SDL_CONTROLLER_BUTTON_B, 1},         {SDL_CONTROLLER_BUTTON_B, 0},
    {SDL_CONTROLLER_BUTTON_BACK, 1},
};

struct Pad {
    int index = -1;
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    size_t step = 0;
    uint64_t nextNanos = 0;
    bool unplugged = false;
};
Pad pad;

// Called once per poll. SDL's joystick calls take its joystick lock, so the
// probe may make them beside the window's main thread.
void DrivePad() {
    if (pad.unplugged)
        return;
    const uint64_t now = PlatformNanos();
    if (pad.index < 0) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = "probe pad";
        pad.index = SDL_JoystickAttachVirtualEx(&desc);
        if (pad.index < 0)
            PlatformFatal("no virtual controller", SDL_GetError(), 3);
        pad.id = SDL_JoystickGetDeviceInstanceID(pad.index);
        pad.nextNanos = now + 5000000000u;  // to be opened by the window
        return;
    }
    if (pad.joystick == nullptr) {
        // Pressed only once the window has opened it as a game controller.
        if (SDL_GameControllerFromInstanceID(pad.id) != nullptr) {
            pad.joystick = SDL_JoystickOpen(pad.index);
            pad.nextNanos = now + 150000000u;
        } else if (now > pad.nextNanos) {
            PlatformFatal("the window did not open the controller", "", 3);
        }
        return;
    }
    if (now < pad.nextNanos)
        return;
    pad.nextNanos = now + 150000000u;
    if (pad.step < std::size(kPadSteps)) {
        const PadStep& s = kPadSteps[pad.step++];
        SDL_JoystickSetVirtualButton(pad.joystick, s.button, s.state);
        return;
    }
    SDL_JoystickClose(pad.joystick);
    SDL_JoystickDetachVirtual(pad.index);
    pad.unplugged = true;
}

void ProbeMain() {
    PortStartGame({.quit = Quit, .writeScreenshot = Screenshot});
    if (!PlatformHasDisplay())
        PlatformFatal("VESA not supported");
    DrawTestPicture();
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::getenv("PROBE_TYPED") != nullptr)
        ReadTyped();
    StartGameServices();
    const bool drivePad = std::getenv("PROBE_PAD") != nullptr;
    for (;;) {
        if (drivePad)
            DrivePad();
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
