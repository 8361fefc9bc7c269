// Exit paths: the exit hooks (the input services restore themselves there),
// then the back end closes the window and ends the process.
#include "machine/exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/backend.h"
#include "machine/platform.h"
#include "machine/video_internal.h"

namespace {

std::vector<void (*)()>& Hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

// Latest first. A hook is taken off the list before it runs, so a hook that
// removes itself or ends the program again cannot run twice.
void RunHooks() {
    auto& hooks = Hooks();
    while (!hooks.empty()) {
        auto hook = hooks.back();
        hooks.pop_back();
        hook();
    }
}

std::atomic<bool> runFailed{false};

// Taken when the game ends, before the window closes, so that closing it
// does not count in the rates.
std::string finalStats;

void TakeFinalReport() {
    if (auto report = PortHooks().finalReport; report != nullptr && finalStats.empty())
        finalStats = report();
}

std::atomic<int> endingStatus{-1};

[[noreturn]] void End(int status, const std::string& message, const std::string& detail) {
    int none = -1;
    endingStatus.compare_exchange_strong(none, status);
    // An exit from inside a hook carries on with the hooks still to run.
    RunHooks();
    // A change not yet written (a resize just before closing); a lost
    // setting is a failure of the run, not a success with a warning.
    bool endingFailed = false;
    if (auto ending = PortHooks().ending; ending != nullptr)
        endingFailed = ending();
    if (status == 0 && (runFailed || endingFailed))
        status = 1;
    PlatformTextMode();
    TakeFinalReport();
    if (auto finish = ActiveBackend().finish; finish != nullptr)
        finish(status, message, detail);
    FinishProcess(status, message, detail);  // a finish function never returns
}

}  // namespace

int EndingStatus() {
    return endingStatus.load();
}

void MarkRunFailed() {
    runFailed = true;
}

void PlatformAddExitHook(void (*hook)()) {
    Hooks().push_back(hook);
}

void PlatformRemoveExitHook(void (*hook)()) {
    auto& hooks = Hooks();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (*it == hook) {
            hooks.erase(it);
            return;
        }
    }
}

namespace {
std::atomic<bool> finishing{false};
}  // namespace

bool ProcessFinishing() {
    return finishing.load();
}

void FinishProcess(int status, const std::string& message, const std::string& detail) {
    finishing = true;
    std::fflush(stdout);
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    TakeFinalReport();
    if (!finalStats.empty())
        std::fprintf(stderr, "%s\n", finalStats.c_str());
    std::fflush(nullptr);
    std::exit(status);
}

void PlatformExit(int status) {
    End(status, "", "");
}

void PlatformFatal(const std::string& message, const std::string& detail, int status) {
    // Without a display nothing can be drawn at all; say why with the report.
    const std::string why = detail.empty() && !PlatformHasDisplay() ? DisplayError() : detail;
    End(status, message.empty() ? std::string("Fatal error") : message, why);
}
