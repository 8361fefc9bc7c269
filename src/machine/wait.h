// The shared services around the one wait: when a wait should end, and the
// quit request that a back end raises and the game's flow answers.
#pragma once

#include <cstdint>

// When a real-clock wait that began at now should end: the next tick of the
// schedule (no later than 50 ms on), the wake-by time if sooner, or now + 1 ms
// without a schedule.
// While the game watches keys only, no sooner than now + kIdleWait (a back
// end may end it sooner for what it shows).
uint64_t WaitDeadline(uint64_t now);
constexpr uint64_t kIdleWait = 3600ull * 1000000000ull;
// The game watches nothing but keys (PlatformSetKeysOnly), outside a playback.
bool WaitingForKeysOnly();
// Makes the next PlatformWait call the quit handler (window closed, script
// ended). Safe from any thread.
void RequestQuit();
// True once a quit request has been answered (the quit handler called).
bool QuitDelivered();
// How many quit requests have been made, answered or not: one made after a
// moment is seen even when an earlier one (a recorded one played back) was.
uint64_t QuitRequests();
// Whether deadline (from WaitDeadline) is the wake-by time: a reading of the
// fine clock the game counts from, to be met closely rather than roughly.
bool WaitDeadlineIsWakeBy(uint64_t deadline);
