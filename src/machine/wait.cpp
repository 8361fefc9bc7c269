// The one wait of the game and the quit request, the same on every back end:
// the back end sleeps, then the key events are delivered, the page shown and
// a pending quit answered, in the game's own flow.
#include "machine/wait.h"

#include <algorithm>
#include <atomic>

#include "machine/backend.h"
#include "machine/clock.h"
#include "machine/hooks.h"
#include "machine/keys.h"
#include "machine/platform.h"

namespace {

PlatformQuitHandler quitHandler = nullptr;
std::atomic<bool> quitRequested{false};
std::atomic<uint64_t> quitRequests{0};
bool quitDelivered = false;
uint64_t tickStart = 0;
uint32_t tickPeriods = 0;
uint64_t wakeBy = 0;
bool wakeByAsked = false;  // for the one wait after PlatformWakeBy
uint32_t quietTicks = 0;
bool keysOnly = false;

// Runs the quit handler once if a quit is pending.
void DeliverQuit() {
    if (!quitRequested.load(std::memory_order_relaxed) || quitDelivered)
        return;
    quitDelivered = true;
    if (quitHandler != nullptr)
        quitHandler();
    PlatformExit(0);  // the game's handler should not return; end anyway
}

}  // namespace

void PlatformWait() {
    const PlatformBackend& backend = ActiveBackend();
    KeysNewWait();
    const PlatformInputTap* tap = InputTap();
    // A playback keeps its own pace (the recorded one, or faster while
    // watched fast): the back end does not sleep to the game's next tick.
    const bool replaying = tap != nullptr && tap->replayWait != nullptr;
    const uint64_t now = ClockNow();
    // Virtual time passes by the wait's own step, whatever the deadline.
    const uint64_t deadline = replaying ? now : ClockIsReal() ? WaitDeadline(now) : 0;
    quietTicks = 0;  // for one wait only
    backend.wait(deadline);
    wakeByAsked = false;
    if (tap != nullptr && tap->replayWait != nullptr) {
        KeysDrain();  // drops what the back end queued
        ClockHold(tap->replayWait(KeysFeed));
    } else {
        KeysDrain();
        if (tap != nullptr) {
            // To the microsecond: finer than anything the game counts, and
            // what a recording stores.
            const uint64_t reading = ClockNow() / 1000 * 1000;
            ClockHold(reading);
            if (tap->waitEnded != nullptr)
                tap->waitEnded(reading);
        }
    }
    if (backend.present != nullptr && (tap == nullptr || tap->shown == nullptr || tap->shown()))
        backend.present();
    DeliverQuit();
}

std::string PlatformWaitTyped() {
    std::string typed;
    const bool was = PlatformSetKeysOnly(true);
    while (!KeysTakeTyped(typed))
        PlatformWait();
    PlatformSetKeysOnly(was);
    return typed;
}

void PlatformSetTickSchedule(uint64_t startNanos, uint32_t clockPeriods) {
    tickStart = startNanos;
    tickPeriods = clockPeriods;
}

void PlatformWakeBy(uint64_t nanos) {
    wakeBy = nanos;
    wakeByAsked = nanos != 0;
}

void PlatformQuietTicks(uint32_t ticks) {
    quietTicks = ticks;
}

bool PlatformSetKeysOnly(bool on) {
    const bool was = keysOnly;
    keysOnly = on;
    return was;
}

bool WaitingForKeysOnly() {
    // A playback takes its keys from the recording, at the recorded pace.
    const PlatformInputTap* tap = InputTap();
    return keysOnly && !KeysHeldBack() && (tap == nullptr || tap->replayWait == nullptr);
}

uint64_t WaitDeadline(uint64_t now) {
    constexpr uint64_t kMs = 1000000;
    // Keys end any sleep at once, and so does a quit request.
    if (WaitingForKeysOnly())
        return now + kIdleWait;
    if (tickPeriods == 0 || now < tickStart)
        return now + kMs;
    // The next base tick: nothing the game polls changes before it, but for
    // keys (which end the sleep at once) and the fine clock (wakeBy).
    // The tick found last time is still the next one until it has passed (a
    // wait of 1 ms meets each tick ten times), so the wide divisions are
    // done once per tick.
    __extension__ typedef unsigned __int128 Wide;
    const Wide scale = static_cast<Wide>(tickPeriods) * 1000000000u;
    static uint64_t lastNow = 0, lastNext = 0, lastStart = 0, lastIndex = 0;
    static uint32_t lastPeriods = 0;
    uint64_t next = lastNext;
    if (tickStart != lastStart || tickPeriods != lastPeriods || now < lastNow || now >= lastNext) {
        lastIndex =
            static_cast<uint64_t>(static_cast<Wide>(now - tickStart) * kInputClockHz / scale + 1);
        next = tickStart +
               static_cast<uint64_t>((static_cast<Wide>(lastIndex) * scale + kInputClockHz - 1) /
                                     kInputClockHz);
        lastNow = now;
        lastNext = next;
        lastStart = tickStart;
        lastPeriods = tickPeriods;
    }
    // Ticks that change nothing the game watches need not end the sleep.
    if (quietTicks > 1) {
        const Wide k = static_cast<Wide>(lastIndex) + quietTicks - 1;
        next = tickStart + static_cast<uint64_t>((k * scale + kInputClockHz - 1) / kInputClockHz);
    }
    // Asked for by the pass just ended, even if it has passed meanwhile (it
    // fell due while the pass ran on a clock held at its start): the pass
    // that reads it comes at once, not at the next tick, which would be up
    // to a tick or two late for a time unit that counts from that pass.
    if (wakeByAsked)
        next = std::min(next, wakeBy);
    return std::min(next, now + 50 * kMs);
}

bool WaitDeadlineIsWakeBy(uint64_t deadline) {
    return wakeByAsked && deadline == wakeBy;
}

bool QuitDelivered() {
    return quitDelivered;
}

uint64_t QuitRequests() {
    return quitRequests.load(std::memory_order_relaxed);
}

void RequestQuit() {
    quitRequests.fetch_add(1, std::memory_order_relaxed);
    quitRequested = true;
    KeysWake();
}

PlatformQuitHandler PlatformSetQuitHandler(PlatformQuitHandler handler) {
    const PlatformQuitHandler old = quitHandler;
    quitHandler = handler;
    return old;
}
