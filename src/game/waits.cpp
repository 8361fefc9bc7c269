#include "game/waits.h"

#include <string>

#include "game/keys.h"
#include "images/export.h"
#include "input/keyboard.h"
#include "platform/platform.h"

void SaveGameSnapshot() {
    // SaveSnapshot adds ".bmp" to a name without one.
    std::string name = "snapshot";
    SaveSnapshot(name);
}

void WaitForSpace() {
    WaitKeyHeld(gameKeys.start);
    WaitKeyReleased(gameKeys.start);
}

void WaitForSpaceSavingSnapshots() {
    for (;;) {
        if (KeyDown(gameKeys.snapshot)) {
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
