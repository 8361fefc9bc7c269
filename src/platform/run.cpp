// Program entry, the one wait, the quit request and the odds and ends that
// do not depend on the back end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "platform/game_dir.h"
#include "platform/internal.h"
#include "platform/options.h"
#include "platform/platform.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif

namespace {

PlatformOptions options;

void DefaultWait() {
    ClockAdvanceVirtual(1000000);
    KeysDrain();
}

void (*waitFunction)() = DefaultWait;
void (*quitHandler)() = nullptr;
void (*screenshotWriter)(const std::string&) = nullptr;
std::atomic<bool> quitRequested{false};
uint64_t tickStart = 0;
uint32_t tickPeriods = 0;
uint64_t wakeBy = 0;
bool quitDelivered = false;

}  // namespace

const PlatformOptions& PlatformGetOptions() {
    return options;
}

int PlatformRun(int argc, char** argv, void (*gameMain)()) {
    const char* program = argc > 0 ? argv[0] : "plimbo";
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
        case OptionsResult::Help:
            std::fputs(Usage(program).c_str(), stdout);
            return 0;
        case OptionsResult::Version:
            std::printf("plimbo %s\n", PLIMBO_VERSION);
            return 0;
        case OptionsResult::Error:
            std::fprintf(stderr, "%s: %s\n%s", program, error.c_str(), Usage(program).c_str());
            return 2;
        case OptionsResult::Run:
            break;
    }
    // Before either back end starts: the game opens its files by relative
    // names from the first moment, and nothing needs undoing yet.
    if (!EnterGameDir(options.gameDir, error))
        PlatformFatal("Cannot set up the game folder", error, 255);
    return options.headless ? HeadlessRun(gameMain) : WindowRun(gameMain);
}

void SetWaitFunction(void (*wait)()) {
    waitFunction = wait != nullptr ? wait : DefaultWait;
}

void PlatformWait() {
    waitFunction();
    DeliverQuit();
}

void PlatformSetTickSchedule(uint64_t startNanos, uint32_t clockPeriods) {
    tickStart = startNanos;
    tickPeriods = clockPeriods;
}

void PlatformWakeBy(uint64_t nanos) {
    wakeBy = nanos;
}

uint64_t WaitDeadline(uint64_t now) {
    constexpr uint64_t kMs = 1000000;
    if (tickPeriods == 0 || now < tickStart)
        return now + kMs;
    // The next base tick: nothing the game polls changes before it, but for
    // keys (which end the sleep at once) and the fine clock (wakeBy).
    __extension__ typedef unsigned __int128 Wide;
    const Wide scale = static_cast<Wide>(tickPeriods) * 1000000000u;
    const Wide k = static_cast<Wide>(now - tickStart) * 1193182u / scale + 1;
    uint64_t next = tickStart + static_cast<uint64_t>((k * scale + 1193182u - 1) / 1193182u);
    if (wakeBy > now)
        next = std::min(next, wakeBy);
    return std::min(next, now + 50 * kMs);
}

void RequestQuit() {
    quitRequested = true;
    KeysWake();
}

void DeliverQuit() {
    if (!quitRequested.load(std::memory_order_relaxed) || quitDelivered)
        return;
    quitDelivered = true;
    if (quitHandler != nullptr)
        quitHandler();
    PlatformExit(0);  // the game's handler should not return; end anyway
}

void PlatformSetQuitHandler(void (*handler)()) {
    quitHandler = handler;
}

uint32_t PlatformSeed() {
    if (options.seed)
        return *options.seed;
    return static_cast<uint32_t>(std::time(nullptr));
}

void PlatformSetScreenshotWriter(void (*writer)(const std::string& path)) {
    screenshotWriter = writer;
}

void (*ScreenshotWriter())(const std::string&) {
    return screenshotWriter;
}
