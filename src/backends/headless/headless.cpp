// The headless back end: no window and no threads; the game runs on the main
// thread and its input comes from the script. On the virtual clock each wait
// is exactly 1 ms, so the same script and seed always give the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "backends/services.h"

namespace {

Script script;
size_t next = 0;
uint64_t scriptStart = 0;

void PlayDueActions() {
    const uint64_t now = ClockNow() - scriptStart;
    while (next < script.actions.size() && script.actions[next].atNanos <= now) {
        const ScriptAction& a = script.actions[next++];
        if (a.kind == ScriptAction::Kind::Key) {
            KeysPost(a.scanCode, a.down, a.typed);
        } else if (auto writer = PortScreenshotWriter(); writer != nullptr) {
            KeysDrain();  // the picture shows what the keys so far have done
            writer(a.path);
        } else {
            std::fprintf(stderr, "screenshot %s: no screenshot writer\n", a.path.c_str());
        }
    }
    // The end of the script is like closing the window; in a playback the
    // end of the recording is.
    if (next == script.actions.size() && now >= script.endNanos &&
        PlatformGetOptions().playbackPath.empty())
        RequestQuit();
}

void HeadlessWait(uint64_t deadline) {
    if (ClockIsReal()) {
        // Until the next tick or the next scripted event, whichever is first.
        const uint64_t now = ClockNow();
        if (next < script.actions.size()) {
            deadline = std::min(deadline, scriptStart + script.actions[next].atNanos);
        } else {
            deadline = std::min(deadline, scriptStart + script.endNanos);
        }
        if (deadline > now)
            KeysSleep(std::chrono::nanoseconds(deadline - now));  // a quit request ends it
    } else {
        ClockAdvanceVirtual(1000000);
    }
    PlayDueActions();
}

int HeadlessRun(void (*gameMain)()) {
    const PlatformOptions& options = PlatformGetOptions();
    if (!options.scriptPath.empty()) {
        const std::string error = LoadScript(options.scriptPath, script);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    ClockUseReal(options.realtime);
    scriptStart = ClockNow();
    gameMain();
    PlatformExit(0);
}

PlatformBackend MakeHeadless() {
    PlatformBackend b;
    b.name = "headless";
    b.accepts = [](const PlatformOptions& options) { return options.headless; };
    b.run = HeadlessRun;
    b.wait = HeadlessWait;
    return b;
}

const PlatformBackend headless = MakeHeadless();

}  // namespace

const PlatformBackend& HeadlessBackend() {
    return headless;
}
