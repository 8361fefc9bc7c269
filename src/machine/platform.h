// The one interface between the game and the machine it runs on.
//
// Everything the DOS original took from the BIOS, the interrupt controller and
// the display adapter comes through here: video memory and the list of modes,
// the palette, the page on display, key events by set-1 scan code, a monotonic
// clock, one wait, and the exit paths. Back ends implement it (an SDL2
// window and a headless one with a virtual clock and scripted input); the
// choice is made once, in PlatformRun, and nothing above this layer knows
// which one is in use. No SDL type appears here. Sound and recorded games
// hook in through machine/hooks.h; tests reach further through
// machine/testing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Video: the adapter's mode list, video memory, palette and display start

// One entry of the adapter's mode list, with the fields the mode search reads.
struct PlatformMode {
    uint16_t number = 0;  // VESA-style mode number, 0x100..0x400
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint16_t bytesPerScanLine = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t memoryModel = 0;         // kMemoryModelPacked or kMemoryModelDirect
    uint8_t numberOfImagePages = 0;  // pages - 1
    uint8_t redMaskSize = 0;
    uint8_t greenMaskSize = 0;
    uint8_t blueMaskSize = 0;
    uint16_t winGranularity = 64;  // KB
};

// The memory models of the mode list.
constexpr uint8_t kMemoryModelPacked = 4;  // packed pixels: one byte each, a palette
constexpr uint8_t kMemoryModelDirect = 6;  // direct colour: red, green, blue fields
// The depth of the palette modes, in bits per pixel.
constexpr uint8_t kPaletteDepth = 8;

// The standard 320 x 200 256-colour mode that has no VESA number.
constexpr uint16_t kMode13h = 0x13;

// False when there is no display to draw on at all (IsVesaPresent).
bool PlatformHasDisplay();

// Looks up a mode number; false when the adapter has no such mode.
bool PlatformQueryMode(uint16_t number, PlatformMode& info);

// Switches to a mode: video memory becomes (pages x height x bytesPerScanLine)
// zeroed bytes and the display starts at line 0. kMode13h is 320 x 200 x 8, one page.
void PlatformSetMode(uint16_t number);
// The mode last set, 3 (text) before any and after PlatformTextMode.
uint16_t PlatformCurrentMode();
// Back to the text screen: the window stops showing pages; messages go to stderr.
void PlatformTextMode();

// Each call counts as a change to the picture: the window converts the page
// again only after one. Take the pointer afresh for each drawing rather than
// keeping it across a PlatformWait.
uint8_t* PlatformVideoMemory();
size_t PlatformVideoMemorySize();

// Drawing that can wait until someone looks. Where no back end shows the
// pages between waits (headless), PlatformPaintWhenRead keeps paint and runs
// it once, the moment video memory is next handed out, converted or hashed,
// or the mode, the palette or the text screen changes; a picture drawn over
// before anyone looked costs nothing. Where a back end presents pictures it
// keeps nothing and returns false: draw now. paint replaces any kept before
// it, so it must draw whatever is still owed; nullptr lets go of it undrawn.
bool PlatformPaintWhenRead(void (*paint)());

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

// The one wait of the game: pumps pending events (key handler, quit) and
// sleeps until something can have changed: a key event, the next tick of the
// schedule below, at most about 1 ms without one (headless: advances virtual
// time by exactly 1 ms and plays the script). Every busy-wait of the game
// calls it once per poll.
void PlatformWait();

// The PC's interval timer counts at this rate; the timer service's ticks and
// the fine clock are periods of it.
constexpr uint32_t kInputClockHz = 1193182;

// The interval timer's schedule, from the timer service: ticks fall at
// startNanos + k x clockPeriods / kInputClockHz s (k = 1, 2, ...). Between ticks no
// count can change, so real-clock waits sleep until the next tick (or a key
// event) instead of waking every millisecond. clockPeriods 0: no schedule.
void PlatformSetTickSchedule(uint64_t startNanos, uint32_t clockPeriods);

// The next wait returns by this PlatformNanos time at the latest (at once if it
// has passed): for what the game watches between ticks (the fine clock), so a
// sleep until the next tick does not make it late. 0: none.
void PlatformWakeBy(uint64_t nanos);

// For the next wait only: of the ticks to come, none before the ticks-th
// changes anything the game watches (the timer service works it out for the
// play loop), so a real-clock wait sleeps past them instead of waking for
// each. Keys, the wake-by time and a quit end it as ever. 0 or 1: the next.
void PlatformQuietTicks(uint32_t ticks);

// While on, the game watches nothing but keys (a menu, a table, an end screen
// or the pause waiting for one): waits on a real clock then sleep until a key
// event, a change of what is shown, or a quit, instead of waking at every
// tick. Virtual time and playbacks wait as always. Returns the previous state.
bool PlatformSetKeysOnly(bool on);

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

// ---------------------------------------------------------------------------
// Leaving

// Called in the game's flow from PlatformWait when the window is closed or the
// script has ended, or a signal asks the program to end. The game installs
// its orderly shutdown here; it must not return. Without one, PlatformExit(0)
// is used. Returns the handler it replaces, for a screen that needs its own
// for a while (name entry keeps the name typed so far).
using PlatformQuitHandler = void (*)();
PlatformQuitHandler PlatformSetQuitHandler(PlatformQuitHandler handler);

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
