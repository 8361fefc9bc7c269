// The timer service: a base tick, eight software tick counters and a fine clock.
#pragma once

#include <cstdint>

void SetBaseRate(uint16_t hz);
void SetTimerRate(uint16_t hz, int16_t n);  // rate first, timer number second
void InstallTimer();
void RemoveTimer();
void EnableTimer(int16_t n);
void DisableTimer(int16_t n);
uint32_t TimerCount(int16_t n);
void ResetTimerCount(int16_t n);
uint32_t BaseTicks();
void ResetBaseTicks();
int32_t FineClock();  // 1193182 / 256 units per second

// Stops the service's clock: no tick counts and the fine clock stands still
// until ResumeTimer, which carries on from exactly where they stopped (a
// deadline on the fine clock comes later by exactly the pause).
void PauseTimer();
void ResumeTimer();
bool TimerPaused();

// The clock the service counts against, in nanoseconds; nullptr (the default)
// is PlatformNanos. Lets tests drive the service with a clock of their own.
void SetTimerClock(uint64_t (*clock)());

// Asks the platform's wait to return by the time FineClock reaches reading,
// so that a loop watching the fine clock between ticks sees it on time.
void WakeAtFineClock(int32_t reading);
// Tells the platform's next wait that no tick before the one at which the
// base count reaches ticks, or an enabled timer counts, changes anything
// the caller watches, so a real-clock wait may sleep through the ticks
// before it (the play loop: physics every second tick).
void WakeAtBaseTicks(uint32_t ticks);
