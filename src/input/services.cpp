/*
 * Sets up the game's tick, two software timers and key table as one unit, and takes them down
 * again.
 */
#include "input/services.h"

#include "input/keyboard.h"
#include "input/timer.h"

void StartGameTimers() {
    SetBaseRate(100);
    SetTimerRate(7, kAnimationTimer);
    SetTimerRate(10, kGravityTimer);
    InstallTimer();
    // InstallTimer clears the enable mask, so enabling comes after it.
    EnableTimer(kAnimationTimer);
    EnableTimer(kGravityTimer);
}

void StartGameServices() {
    StartGameTimers();
    InstallKeyboard();
}

void StopGameServices() {
    RemoveKeyboard();
    DisableTimer(kGravityTimer);
    DisableTimer(kAnimationTimer);
    RemoveTimer();
}
