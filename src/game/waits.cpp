/*
 * Blocks the game until the player presses a key, for the start prompts, the end screens and the
 * pause. Guard objects switch the port's and platform's waiting modes on and put them back on
 * every return.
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

// Keeps the earlier setting, so a guard made inside another leaves the outer one's mode in force.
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
    const uint8_t start = BoundKeys().start;
    WaitKeyHeld(start);
    WaitKeyReleased(start);
}

void WaitForSpaceSavingSnapshots() {
    const WaitingForStart waiting;
    const WatchingKeysOnly keysOnly;
    const GameKeys keys = BoundKeys();
    for (;;) {
        if (KeyDown(keys.snapshot)) {
            // Waiting for the release makes one press save one snapshot, however long it is held.
            WaitKeyReleased(keys.snapshot);
            SaveGameSnapshot();
        }
        if (KeyDown(keys.start)) {
            WaitKeyReleased(keys.start);
            return;
        }
        PlatformWait();
    }
}

void PauseUntilResumed() {
    const GameKeys keys = BoundKeys();
    const uint8_t pause = keys.pause;
    PauseTimer();
    PortSetPaused(true);
    const WatchingKeysOnly keysOnly;
    // The press that began the pause must end first, or the loop would take it as the one to
    // resume.
    WaitKeyReleased(pause);
    for (;;) {
        if (KeyDown(pause)) {
            // Play carries on as the key is let go, as it stopped as it went down.
            WaitKeyReleased(pause);
            break;
        }
        if (KeyDown(keys.back))
            break;
        PlatformWait();
    }
    PortSetPaused(false);
    ResumeTimer();
}
