// The monotonic clock behind PlatformNanos: real time since the program
// started, or virtual time that only the headless wait advances (so a
// scripted run does the same thing however fast the machine is).
#include "machine/clock.h"

#include <atomic>
#include <chrono>

#include "machine/platform.h"

namespace {
const std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
std::atomic<bool> useReal{false};
std::atomic<uint64_t> virtualNanos{0};
// Read from the window's main thread as well, hence atomics.
std::atomic<bool> held{false};
std::atomic<uint64_t> heldReading{0};
}  // namespace

uint64_t ClockNow() {
    if (!useReal.load(std::memory_order_relaxed))
        return virtualNanos.load();
    const auto elapsed = std::chrono::steady_clock::now() - realStart;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

uint64_t PlatformNanos() {
    if (held.load(std::memory_order_relaxed))
        return heldReading.load(std::memory_order_relaxed);
    return ClockNow();
}

void ClockUseReal(bool real) {
    useReal = real;
}

bool ClockIsReal() {
    return useReal;
}

void ClockAdvanceVirtual(uint64_t ns) {
    virtualNanos += ns;
}

void ClockHold(uint64_t reading) {
    heldReading = reading;
    held = true;
}

void ClockRelease() {
    held = false;
}
