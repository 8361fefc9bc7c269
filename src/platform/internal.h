// Pieces shared by the two back ends inside the platform layer. Nothing
// outside platform/ (and its tests) includes this.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// --- Keys (keys.cpp) -------------------------------------------------------

// Delivers every queued key event, in order: to the installed handler, or
// (without one) as typed strings for PlatformWaitTyped. Game thread only.
void KeysDrain();
// Sleeps until a key event is queued, KeysWake is called or the timeout ends.
void KeysSleep(std::chrono::nanoseconds timeout);
// Ends a KeysSleep early (quit, exit request).
void KeysWake();
// What a press types for the buffered keyboard input, given the scan code and
// the character the back end saw ("\0" + scan code for a key without one).
std::string TypedString(uint8_t scanCode, char typed);
// Told whether a handler is installed, so the window can start text input
// while none is. May be called on the game thread.
void KeysSetHandlerObserver(void (*observer)(bool handlerInstalled));
bool KeysHandlerInstalled();

// --- Clock (clock.cpp) -----------------------------------------------------

// The clock behind PlatformNanos: virtual (advanced only by the headless
// wait) or the real monotonic clock.
void ClockUseReal(bool real);
bool ClockIsReal();
void ClockAdvanceVirtual(uint64_t ns);

// --- Back end hooks (run.cpp) ----------------------------------------------

// What PlatformWait does in the back end in use; the default drains the keys
// and advances virtual time by 1 ms (tests run without any back end).
void SetWaitFunction(void (*wait)());
// When a real-clock wait that began at now should end: the next tick of the
// schedule (no later than 50 ms on), or now + 1 ms without a schedule.
uint64_t WaitDeadline(uint64_t now);
// Makes the next PlatformWait call the quit handler (window closed, script
// ended). Safe from any thread.
void RequestQuit();
// Called by PlatformWait: runs the quit handler once if a quit is pending.
void DeliverQuit();

// How the process ends after the exit hooks ran. The default prints the
// message, detail and --stats line and calls std::exit; the window back end
// hands them to its main thread instead. Never returns.
using FinishFunction = void (*)(int status, const std::string& message, const std::string& detail);
void SetFinishFunction(FinishFunction finish);
// Prints message, detail, the --stats line and ends the process.
[[noreturn]] void FinishProcess(int status, const std::string& message, const std::string& detail);
// True once FinishProcess has begun: an exit from anywhere else is foreign.
bool ProcessFinishing();

// --- Statistics (stats.cpp) ------------------------------------------------

// The line --stats prints: elapsed time, CPU, presented frames and every
// registered counter as a rate since its registration.
std::string StatsLine(uint64_t framesPresented);
// Frames shown by the window (0 headless).
void StatsAddFrame();
uint64_t StatsFrames();

// --- Display (run.cpp) -----------------------------------------------------

// No display at all: the reason, for the fatal report.
void SetDisplayAbsent(const std::string& reason);

// --- Back ends -------------------------------------------------------------

// Each runs gameMain under its back end and returns the process status when
// it ends without one (a script that cannot be read, for instance).
int HeadlessRun(void (*gameMain)());
int WindowRun(void (*gameMain)());
// The writer the headless "screenshot" command calls (nullptr: none set).
void (*ScreenshotWriter())(const std::string& path);
