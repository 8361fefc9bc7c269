// The keyboard service: which keys are held, by set-1 scan code. Its handler
// is the platform's key handler, which the platform calls once per key event
// from inside PlatformWait - the game's flow - so the table needs no lock.
#include "input/keyboard.h"

#include <array>

#include "machine/platform.h"

namespace {

std::array<uint8_t, 128> keyTable{};
bool installed = false;
PlatformKeyHandler previousHandler = nullptr;

void KeyboardInterrupt(uint8_t scanCode, bool down) {
    keyTable[scanCode & 0x7F] = down ? 1 : 0;
}

void RemoveOnExit() {
    RemoveKeyboard();
}

}  // namespace

void InstallKeyboard() {
    if (installed)
        return;
    keyTable.fill(0);
    previousHandler = PlatformSetKeyHandler(KeyboardInterrupt);
    installed = true;
    PlatformAddExitHook(RemoveOnExit);
}

void RemoveKeyboard() {
    if (!installed)
        return;
    PlatformSetKeyHandler(previousHandler);
    installed = false;
    PlatformRemoveExitHook(RemoveOnExit);
}

int16_t KeyDown(uint8_t scanCode) {
    return scanCode < keyTable.size() ? keyTable[scanCode] : 0;
}

// Nothing but a key event can end these waits, so a real clock need not wake
// for the ticks meanwhile.
void WaitKeyHeld(uint8_t scanCode) {
    const bool was = PlatformSetKeysOnly(true);
    while (KeyDown(scanCode) == 0)
        PlatformWait();
    PlatformSetKeysOnly(was);
}

void WaitKeyReleased(uint8_t scanCode) {
    const bool was = PlatformSetKeysOnly(true);
    while (KeyDown(scanCode) != 0)
        PlatformWait();
    PlatformSetKeysOnly(was);
}
