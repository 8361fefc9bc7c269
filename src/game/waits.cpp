/*
 * Waits for the player by polling keys, with PlatformWait between polls. Small guard objects set a
 * flag when built and undo it when destroyed, so leaving a wait by any return undoes it.
 */
#include "game/waits.h"

#include <string>

#include "game/keys.h"
#include "images/export.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "port/port.h"

void SaveGameSnapshot() {
    // SaveSnapshot adds ".bmp" to a name without one.
    std::string name = "snapshot";
    SaveSnapshot(name);
}

// Keeps the earlier setting, so an inner guard does not switch off an outer one's.
WatchingKeysOnly::WatchingKeysOnly() : was_(PlatformSetKeysOnly(true)) {}

WatchingKeysOnly::~WatchingKeysOnly() {
    PlatformSetKeysOnly(was_);
}

WaitingForStart::WaitingForStart() {
    PortSetWaiting(true);
}

WaitingForStart::~WaitingForStart() {
    PortSetWaiting(false);
}

void WaitForSpace() {
    const WaitingForStart waiting;
    WaitKeyHeld(gameKeys.start);
    WaitKeyReleased(gameKeys.start);
}

void WaitForSpaceSavingSnapshots() {
    const WaitingForStart waiting;
    const WatchingKeysOnly keysOnly;
    for (;;) {
        if (KeyDown(gameKeys.snapshot)) {
            // Without this wait, holding the key would save again on every pass.
            WaitKeyReleased(gameKeys.snapshot);
            SaveGameSnapshot();
        }
        if (KeyDown(gameKeys.start)) {
            WaitKeyReleased(gameKeys.start);
            return;
        }
        PlatformWait();
    }
}

void PauseUntilResumed() {
    const uint8_t pause = PortKey(KeyAction::Pause);
    PauseTimer();
    PortSetPaused(true);
    const WatchingKeysOnly keysOnly;
    // The press that began the pause may still be held; without this wait the loop would take it
    // for the resuming press.
    WaitKeyReleased(pause);
    for (;;) {
        if (KeyDown(pause)) {
            // Play carries on as the key is let go, as it stopped as it went down.
            WaitKeyReleased(pause);
            break;
        }
        if (KeyDown(gameKeys.back))
            break;
        PlatformWait();
    }
    PortSetPaused(false);
    ResumeTimer();
}
