// When the window's wait ends: at the game's deadline, or sooner for a frame
// waiting to be shown or the port's own change over the picture, and then
// only when that comes well before the deadline: the look after a wake must
// not hold up the pass the game woke for.
#include "backends/window/window_pace.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMs = 1000000;

TEST(WindowPaceTest, OnlyAWakeForThePictureLooksAtItAfterTheSleep) {
    struct Case {
        const char* what;
        bool framePending;
        uint64_t frameAt;
        uint64_t changeAt;
        uint64_t until;
        bool forPicture;
    };
    const uint64_t deadline = 1010 * kMs;
    const Case cases[] = {
        {"nothing to show", false, 0, 0, deadline, false},
        {"a frame due well before the deadline", true, 1004 * kMs, 0, 1004 * kMs, true},
        {"a frame due just before the deadline waits for it", true, deadline - 1 * kMs, 0, deadline,
         false},
        {"a frame due at the deadline", true, deadline, 0, deadline, false},
        {"a frame due after the deadline", true, 1016 * kMs, 0, deadline, false},
        {"a frame overdue (a playback's)", true, 990 * kMs, 0, 990 * kMs, true},
        {"a frame pending: its look shows the change too", true, 1005 * kMs, 1002 * kMs, 1005 * kMs,
         true},
        {"the port's change well before the deadline", false, 0, 1003 * kMs, 1003 * kMs, true},
        {"the port's change just before the deadline", false, 0, deadline - 500000, deadline,
         false},
        {"the port's change after the deadline", false, 0, 1030 * kMs, deadline, false},
    };
    for (const Case& c : cases) {
        const WindowWaitPlan plan = PlanWindowWait(deadline, c.framePending, c.frameAt, c.changeAt);
        EXPECT_EQ(plan.until, c.until) << c.what;
        EXPECT_EQ(plan.forPicture, c.forPicture) << c.what;
    }
}

}  // namespace
