#include "backends/window/window_pace.h"

WindowWaitPlan PlanWindowWait(uint64_t deadline, bool framePending, uint64_t frameAt,
                              uint64_t changeAt) {
    WindowWaitPlan plan;
    plan.until = deadline;
    // A time unit counts from the pass that finds it due and a physics step
    // is lost past a tick, so a late pass is lost for good; a frame a
    // moment late is not.
    const uint64_t at = framePending ? frameAt : changeAt;
    if ((framePending || changeAt != 0) && at < deadline && deadline - at >= kNearDeadline) {
        plan.until = at;
        plan.forPicture = true;
    }
    return plan;
}
