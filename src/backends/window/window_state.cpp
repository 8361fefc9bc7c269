// The shared record and the two things every file of the back end does
// with it. In a file of its own, calling none of the others, so that the
// others can all use it without calling one another in a loop.
#include "backends/window/window_state.h"

#include <cstdio>

namespace window_backend {

Shared shared;

void WakeMainThread() {
    if (shared.wakePending.exchange(true))
        return;
    SDL_Event e{};
    e.type = shared.wakeEventType;
    SDL_PushEvent(&e);
}

void ReportLine(const std::string& what) {
    if (!shared.report.on)
        return;
    std::fprintf(stderr, "window: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace window_backend
