// The shared services around the one wait: when a wait should end, and the
// quit request that a back end raises and the game's flow answers.
#pragma once

#include <cstdint>

// When a real-clock wait that began at now should end: the next tick of the
// schedule (no later than 50 ms on), the wake-by time if sooner, or now + 1 ms
// without a schedule.
uint64_t WaitDeadline(uint64_t now);
// Makes the next PlatformWait call the quit handler (window closed, script
// ended). Safe from any thread.
void RequestQuit();
// True once a quit request has been answered (the quit handler called).
bool QuitDelivered();
// Whether the game's flow polls for keys alone now (PlatformIdle).
bool WaitIdle();
// Whether deadline (from WaitDeadline) is the wake-by time: a reading of the
// fine clock the game counts from, to be met closely rather than roughly.
bool WaitDeadlineIsWakeBy(uint64_t deadline);
