// The one interface between the game and the machine it runs on.
//
// Everything the DOS original took from the BIOS, the interrupt controller and
// the display adapter comes through here: video memory and the list of modes,
// the palette, the page on display, key events by set-1 scan code, a monotonic
// clock, one wait, and the exit paths. Two back ends implement it (an SDL2
// window and a headless one with a virtual clock and scripted input); the
// choice is made once, in PlatformRun, and nothing above this layer knows
// which one is in use. No SDL type appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Program entry

// What the command line asked for. Filled by PlatformRun before the game starts.
struct PlatformOptions {
    bool headless = false;
    std::string scriptPath;        // --script FILE (headless only)
    bool realtime = false;         // --realtime: headless on the real clock
    std::optional<uint32_t> seed;  // --seed N
    bool stats = false;            // --stats
    int scale = 3;                 // --scale N: starting window size
    bool fullscreen = false;       // --fullscreen
    bool vsync = true;             // --no-vsync turns it off
    bool viewFull = false;         // --view full: the whole page, not 320 x 240
    std::string gameDir;           // --dir DIR
};

// Parses the command line, starts the chosen back end and runs gameMain as the
// game's single flow of control (on its own thread behind a window, on the
// main thread headless). gameMain never returns normally: the game ends
// through PlatformExit or PlatformFatal. Returns the process status.
int PlatformRun(int argc, char** argv, void (*gameMain)());

const PlatformOptions& PlatformGetOptions();

// ---------------------------------------------------------------------------
// Video: the adapter's mode list, video memory, palette and display start

// One entry of the adapter's mode list, with the fields the mode search reads.
struct PlatformMode {
    uint16_t number = 0;  // VESA-style mode number, 0x100..0x400
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint16_t bytesPerScanLine = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t memoryModel = 0;         // 4 packed pixel, 6 direct colour
    uint8_t numberOfImagePages = 0;  // pages - 1
    uint8_t redMaskSize = 0;
    uint8_t greenMaskSize = 0;
    uint8_t blueMaskSize = 0;
    uint16_t winGranularity = 64;  // KB
};

// A mode as an adapter describes it: packed pixels for 8 bits, direct colour
// with the usual mask sizes otherwise; bytesPerLine 0 means no padding.
PlatformMode PlatformDescribeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t depth,
                                  uint16_t bytesPerLine = 0, uint8_t pages = 2);

// The standard 320 x 200 256-colour mode that has no VESA number.
constexpr uint16_t kMode13h = 0x13;

// False when there is no display to draw on at all (IsVesaPresent).
bool PlatformHasDisplay();
// Why there is no display (the window system's error), "" when there is one.
// Worth passing as the detail of the fatal report.
std::string PlatformDisplayError();

// Looks up a mode number; false when the adapter has no such mode.
bool PlatformQueryMode(uint16_t number, PlatformMode& info);

// Replaces the adapter's list (tests use this to take modes away).
void PlatformSetModeList(const std::vector<PlatformMode>& modes);
const std::vector<PlatformMode>& PlatformGetModeList();

// Switches to a mode: video memory becomes (pages x height x bytesPerScanLine)
// zeroed bytes and the display starts at line 0. kMode13h is 320 x 200 x 8, one page.
void PlatformSetMode(uint16_t number);
// The mode last set, 3 (text) before any and after PlatformTextMode.
uint16_t PlatformCurrentMode();
// Back to the text screen: the window stops showing pages; messages go to stderr.
void PlatformTextMode();

uint8_t* PlatformVideoMemory();
size_t PlatformVideoMemorySize();

// The first video-memory line on display (the display start).
void PlatformSetDisplayStart(uint32_t line);
uint32_t PlatformGetDisplayStart();

// 256 entries of 6-bit red, green, blue, used only in the 8-bit format.
void PlatformSetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void PlatformGetPaletteEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);

// ---------------------------------------------------------------------------
// Time

// Nanoseconds since the platform started, monotonic. Headless it is virtual
// time, which advances only inside PlatformWait, unless --realtime.
uint64_t PlatformNanos();

// Moves the virtual clock on (tests; the headless wait does it by itself). No
// effect on the real clock.
void PlatformAdvanceVirtualTime(uint64_t ns);

// The one wait of the game: pumps pending events (key handler, quit) and
// sleeps until something can have changed: a key event, the next tick of the
// schedule below, at most about 1 ms without one (headless: advances virtual
// time by exactly 1 ms and plays the script). Every busy-wait of the game
// calls it once per poll.
void PlatformWait();

// The interval timer's schedule, from the timer service: ticks fall at
// startNanos + k x clockPeriods / 1193182 s (k = 1, 2, ...). Between ticks no
// count can change, so real-clock waits sleep until the next tick (or a key
// event) instead of waking every millisecond. clockPeriods 0: no schedule.
void PlatformSetTickSchedule(uint64_t startNanos, uint32_t clockPeriods);

// The next waits return by this PlatformNanos time at the latest: for what the
// game watches between ticks (the fine clock), so a sleep until the next tick
// does not make it late.
void PlatformWakeBy(uint64_t nanos);

// ---------------------------------------------------------------------------
// Keys

// The keyboard "interrupt": called from PlatformWait once per key event, in
// order, with the set-1 scan code (0..127) and whether it went down or up.
using PlatformKeyHandler = void (*)(uint8_t scanCode, bool down);
// Installs a handler (nullptr restores the default, which queues typed
// characters for PlatformReadTyped) and returns the previous one.
PlatformKeyHandler PlatformSetKeyHandler(PlatformKeyHandler handler);

// Buffered keyboard input, fed only while no handler is installed: waits for
// the next key press and returns what it typed: a letter as typed, "\b" for
// Backspace, "\r" for Enter, "\0" + scan code for a key without a character,
// or "" when the press typed nothing.
std::string PlatformWaitTyped();
// Drops whatever is queued for PlatformWaitTyped.
void PlatformFlushTyped();

// Feeds one key event as if it came from the keyboard (back ends and tests).
void PlatformPostKey(uint8_t scanCode, bool down, char typed = 0);

// ---------------------------------------------------------------------------
// Leaving

// Called in the game's flow from PlatformWait when the window is closed or the
// script has ended. The game installs its orderly shutdown here; it must not
// return. Without one, PlatformExit(0) is used.
void PlatformSetQuitHandler(void (*handler)());

// Functions run first on every exit path, latest first (the input services
// register their removal here while installed).
void PlatformAddExitHook(void (*hook)());
void PlatformRemoveExitHook(void (*hook)());

// Orderly end: exit hooks, window closed, --stats line, exit with status.
[[noreturn]] void PlatformExit(int status);

// The one fatal path: exit hooks, window closed, then message on a line of
// its own on the text screen (stderr), detail on a second line when given,
// then exit with status.
[[noreturn]] void PlatformFatal(const std::string& message, const std::string& detail = "",
                                int status = 255);

// ---------------------------------------------------------------------------
// Odds and ends

// The seed for the game's random generator: --seed, or the time of day.
uint32_t PlatformSeed();

// Counters reported by --stats as rates per second since start.
void PlatformRegisterStat(const char* name, const uint64_t* counter);

// The headless "screenshot FILE" command hands the path to this writer.
void PlatformSetScreenshotWriter(void (*writer)(const std::string& path));
