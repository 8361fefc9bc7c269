// Key events: a queue filled by the back end (from any thread) and drained by
// the game's flow in PlatformWait, which calls the installed key handler once
// per event - the keyboard "interrupt". Without a handler, presses become
// typed strings for the buffered keyboard input that name entry reads.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

struct KeyEvent {
    uint8_t scanCode;
    bool down;
    char typed;
};

std::mutex queueMutex;
std::condition_variable queueSignal;
std::deque<KeyEvent> queue;
bool wakeRequested = false;

// Game thread only.
PlatformKeyHandler handler = nullptr;
std::deque<std::string> typedQueue;
void (*handlerObserver)(bool) = nullptr;

// Keys that the PC BIOS reports with character code 0 and the scan code:
// function keys and the cursor block / keypad without Num Lock.
bool IsExtendedKey(uint8_t scanCode) {
    return (scanCode >= 0x3B && scanCode <= 0x44) || scanCode == 0x57 || scanCode == 0x58 ||
           (scanCode >= 0x47 && scanCode <= 0x53 && scanCode != 0x4A && scanCode != 0x4C &&
            scanCode != 0x4E);
}

}  // namespace

std::string TypedString(uint8_t scanCode, char typed) {
    if (typed != 0)
        return std::string(1, typed);
    if (IsExtendedKey(scanCode))
        return std::string{'\0', static_cast<char>(scanCode)};
    return "";
}

void PlatformPostKey(uint8_t scanCode, bool down, char typed) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({static_cast<uint8_t>(scanCode & 0x7F), down, typed});
    }
    queueSignal.notify_one();
}

void KeysDrain() {
    std::deque<KeyEvent> events;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        events.swap(queue);
    }
    for (const KeyEvent& e : events) {
        // Looked up per event: a handler may be installed or removed by the
        // game between two events only through PlatformSetKeyHandler, which
        // runs in this same flow, so this is the handler in force right now.
        if (handler != nullptr) {
            handler(e.scanCode, e.down);
        } else if (e.down) {
            typedQueue.push_back(TypedString(e.scanCode, e.typed));
        }
    }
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

void KeysSetHandlerObserver(void (*observer)(bool)) {
    handlerObserver = observer;
}

PlatformKeyHandler PlatformSetKeyHandler(PlatformKeyHandler newHandler) {
    PlatformKeyHandler old = handler;
    handler = newHandler;
    if (handlerObserver != nullptr)
        handlerObserver(handler != nullptr);
    return old;
}

std::string PlatformWaitTyped() {
    while (typedQueue.empty())
        PlatformWait();
    std::string s = std::move(typedQueue.front());
    typedQueue.pop_front();
    return s;
}

void PlatformFlushTyped() {
    KeysDrain();
    typedQueue.clear();
}

bool KeysHandlerInstalled() {
    return handler != nullptr;
}
