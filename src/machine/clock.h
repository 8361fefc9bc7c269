// The clock behind PlatformNanos.
#pragma once

#include <cstdint>

// Virtual (advanced only by the headless wait) or the real monotonic clock.
void ClockUseReal(bool real);
bool ClockIsReal();
void ClockAdvanceVirtual(uint64_t ns);
// The clock itself, whether or not PlatformNanos is held: back ends time
// their own work by it.
uint64_t ClockNow();
// Holds PlatformNanos at reading until the next hold (recorded games), or
// lets it follow the clock again.
void ClockHold(uint64_t reading);
void ClockRelease();
