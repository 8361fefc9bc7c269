// Key events: a queue filled by the back end (from any thread) and drained by
// the game's flow in PlatformWait, which calls the installed key handler once
// per event - the keyboard "interrupt". Without a handler, presses become
// typed strings for the buffered keyboard input that name entry reads.
//
// The game watches a table of held keys between waits, so a press and its
// release delivered in the same wait would cancel out unseen: a quick tap, or
// one that arrives while a frame is drawn, would be lost. A key's release is
// therefore held back until the next wait when its press was delivered in
// this one, and every event after it with it, so that the order stays as it
// was typed: every press is in the table for at least one poll.
#include "machine/keys.h"

#include <bitset>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "machine/backend.h"
#include "machine/platform.h"
#include "machine/testing.h"

namespace {

struct KeyEvent {
    uint8_t scanCode;
    bool down;
    char typed;
};

// The queue the back end's threads post to, and its wake-up. Never
// destroyed: those threads (the window's, the one that takes signals) may
// still post or wake while the process ends, and the exit must not pull the
// lock or the queue from under them.
struct Shared {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<KeyEvent> queue;
    bool wakeRequested = false;
};
Shared& shared = *new Shared;  // NOLINT(cppcoreguidelines-owning-memory): lives to the end
std::mutex& queueMutex = shared.mutex;
std::condition_variable& queueSignal = shared.signal;
std::deque<KeyEvent>& queue = shared.queue;
bool& wakeRequested = shared.wakeRequested;

// Game thread only.
PlatformKeyHandler handler = nullptr;
std::deque<std::string> typedQueue;
std::bitset<128> pressedThisWait;  // pressed since the game last polled
std::vector<KeyEvent> heldBack;    // to be delivered at the next wait
std::vector<KeyEvent> spare;       // a drained wait's buffer, kept so a wait allocates nothing

// Keys that the PC BIOS reports with character code 0 and the scan code:
// function keys and the cursor block / keypad without Num Lock.
bool IsExtendedKey(uint8_t scanCode) {
    return (scanCode >= 0x3B && scanCode <= 0x44) || scanCode == 0x57 || scanCode == 0x58 ||
           (scanCode >= 0x47 && scanCode <= 0x53 && scanCode != 0x4A && scanCode != 0x4C &&
            scanCode != 0x4E);
}

// One event as the game's flow sees it.
void Deliver(uint8_t scanCode, bool down, char typed) {
    scanCode &= 0x7F;
    if (const PlatformInputTap* tap = InputTap(); tap != nullptr && tap->keySeen != nullptr)
        tap->keySeen(scanCode, down, typed);
    if (auto delivered = PortHooks().keyDelivered;
        delivered != nullptr && delivered(scanCode, down, handler != nullptr))
        return;
    // Looked up per event: a handler may be installed or removed by the game
    // between two events only through PlatformSetKeyHandler, which runs in
    // this same flow, so this is the handler in force right now.
    if (handler != nullptr) {
        handler(scanCode, down);
    } else if (down) {
        typedQueue.push_back(TypedString(scanCode, typed));
    }
}

}  // namespace

std::string TypedString(uint8_t scanCode, char typed) {
    if (typed != 0)
        return std::string(1, typed);
    if (IsExtendedKey(scanCode))
        return std::string{'\0', static_cast<char>(scanCode)};
    return "";
}

void KeysPost(uint8_t scanCode, bool down, char typed) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({static_cast<uint8_t>(scanCode & 0x7F), down, typed});
    }
    queueSignal.notify_one();
    if (auto posted = PortHooks().keyPosted; posted != nullptr)
        posted();
}

void PlatformPostKey(uint8_t scanCode, bool down, char typed) {
    KeysPost(scanCode, down, typed);
}

void KeysNewWait() {
    pressedThisWait.reset();
}

void KeysDrain() {
    std::vector<KeyEvent> events;
    events.swap(spare);
    events.clear();
    events.swap(heldBack);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        events.insert(events.end(), queue.begin(), queue.end());
        queue.clear();
    }
    // A replayed game takes its keys from the recording alone.
    const PlatformInputTap* tap = InputTap();
    if (tap != nullptr && tap->replayWait != nullptr) {
        if (tap->keyDropped != nullptr) {
            for (const KeyEvent& e : events)
                tap->keyDropped(e.scanCode, e.down);
        }
        spare.swap(events);
        return;
    }
    for (const KeyEvent& e : events) {
        // Without a handler a release does nothing, so nothing need wait.
        if (!heldBack.empty() || (!e.down && handler != nullptr && pressedThisWait[e.scanCode])) {
            heldBack.push_back(e);
            continue;
        }
        if (e.down)
            pressedThisWait[e.scanCode] = true;
        Deliver(e.scanCode, e.down, e.typed);
    }
    spare.swap(events);
}

bool KeysHeldBack() {
    return !heldBack.empty();
}

void KeysFeed(uint8_t scanCode, bool down, char typed) {
    Deliver(scanCode, down, typed);
}

bool KeysTakeTyped(std::string& typed) {
    if (typedQueue.empty())
        return false;
    typed = std::move(typedQueue.front());
    typedQueue.pop_front();
    return true;
}

void KeysSleep(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(queueMutex);
    queueSignal.wait_for(lock, timeout, [] { return !queue.empty() || wakeRequested; });
    wakeRequested = false;
}

void KeysWake() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        wakeRequested = true;
    }
    queueSignal.notify_one();
}

PlatformKeyHandler PlatformSetKeyHandler(PlatformKeyHandler newHandler) {
    PlatformKeyHandler old = handler;
    handler = newHandler;
    if (auto textInput = ActiveBackend().textInput; textInput != nullptr)
        textInput(handler == nullptr);
    return old;
}

void PlatformFlushTyped() {
    KeysDrain();
    if (const PlatformInputTap* tap = InputTap(); tap != nullptr && tap->flushed != nullptr)
        tap->flushed(KeysFeed);
    typedQueue.clear();
}

bool KeysHandlerInstalled() {
    return handler != nullptr;
}
