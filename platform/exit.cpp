// Exit paths. A first, minimal version: hooks, message, status.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace {
// Built on first use, so static initialisers in other files can add hooks whatever order they run
// in.
std::vector<void (*)()>& Hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
// Runs the newest hook first. Each leaves the list before it is called, so a hook that itself
// calls PlatformExit goes on to the remaining ones and is not run again.
void RunHooks() {
    auto& hooks = Hooks();
    while (!hooks.empty()) {
        auto hook = hooks.back();
        hooks.pop_back();
        hook();
    }
}
}  // namespace

void PlatformAddExitHook(void (*hook)()) { Hooks().push_back(hook); }

void PlatformRemoveExitHook(void (*hook)()) {
    auto& hooks = Hooks();
    // Only the oldest match goes; a hook added twice stays on the list once.
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (*it == hook) {
            hooks.erase(it);
            return;
        }
    }
}

void PlatformExit(int status) {
    RunHooks();
    PlatformTextMode();
    std::fflush(nullptr);
    std::exit(status);
}

void PlatformFatal(const std::string& message, const std::string& detail, int status) {
    RunHooks();
    PlatformTextMode();
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(nullptr);
    std::exit(status);
}
