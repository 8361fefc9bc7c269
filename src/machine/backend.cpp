// The back end in use and the hooks it serves: what the shared services call
// instead of naming a back end's file.
#include "machine/backend.h"

#include <atomic>

#include "machine/clock.h"
#include "machine/testing.h"

namespace {

// Unit tests run the game's code without any back end: each wait is 1 ms of
// virtual time.
void VirtualWait(uint64_t) {
    ClockAdvanceVirtual(1000000);
}

PlatformBackend MakeDefault() {
    PlatformBackend b;
    b.name = "none";
    b.wait = VirtualWait;
    return b;
}

const PlatformBackend defaultBackend = MakeDefault();
const PlatformBackend* active = &defaultBackend;
PlatformBackend testBackend;  // the active one with a test's wait or finish
void (*testWait)() = nullptr;

const PlatformInputTap* inputTap = nullptr;
// Read from the threads that post keys, set before any of them starts.
const PlatformPortHooks noPortHooks;
std::atomic<const PlatformPortHooks*> portHooks{&noPortHooks};
bool audioOpen = false;

void TestWait(uint64_t) {
    testWait();
    ClockAdvanceVirtual(1000000);
}

}  // namespace

void SetActiveBackend(const PlatformBackend* backend) {
    active = backend != nullptr ? backend : &defaultBackend;
}

const PlatformBackend& ActiveBackend() {
    return *active;
}

void PlatformTestSetWait(void (*wait)()) {
    testBackend = *active;
    testWait = wait;
    testBackend.wait = wait != nullptr ? TestWait : defaultBackend.wait;
    active = &testBackend;
}

void PlatformTestSetFinish(void (*finish)(int, const std::string&, const std::string&)) {
    testBackend = *active;
    testBackend.finish = finish;
    active = &testBackend;
}

void PlatformStorageChanged(const std::string& path) {
    if (active->storageChanged != nullptr)
        active->storageChanged(path);
}

bool PlatformOpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user) {
    if (audioOpen || mix == nullptr || active->openAudio == nullptr)
        return false;
    audioOpen = active->openAudio(format, mix, user);
    return audioOpen;
}

void PlatformCloseAudio() {
    if (!audioOpen)
        return;
    audioOpen = false;
    if (active->closeAudio != nullptr)
        active->closeAudio();
}

void PlatformAudioQueued() {
    if (audioOpen && active->audioQueued != nullptr)
        active->audioQueued();
}

void PlatformSetInputTap(const PlatformInputTap* tap) {
    inputTap = tap;
    if (tap != nullptr) {
        ClockHold(ClockNow());
    } else {
        ClockRelease();
    }
}

const PlatformInputTap* InputTap() {
    return inputTap;
}

void PlatformSetPortHooks(const PlatformPortHooks* hooks) {
    portHooks = hooks != nullptr ? hooks : &noPortHooks;
}

const PlatformPortHooks& PortHooks() {
    return *portHooks.load();
}
