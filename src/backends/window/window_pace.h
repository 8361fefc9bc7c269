// When the game thread's wait in the window ends, kept apart from SDL so it
// can be tested on a clock of the test's own.
#pragma once

#include <cstdint>

// A frame due this close before the game's own deadline waits for it: the
// look after a wake takes a few tenths of a millisecond and may hand the
// core to the main thread for longer, and the pass after the deadline would
// come that much late.
constexpr uint64_t kNearDeadline = 2000000;

struct WindowWaitPlan {
    uint64_t until = 0;       // the sleep ends then, or at a key
    bool forPicture = false;  // for a frame or the port's change: look after it
};

// Every time on one clock: deadline is the game's, frameAt when a frame
// drawn but not yet shown may be converted (framePending), changeAt the
// port's next change over the picture by itself (0: none).
WindowWaitPlan PlanWindowWait(uint64_t deadline, bool framePending, uint64_t frameAt,
                              uint64_t changeAt);
