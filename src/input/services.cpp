#include "input/services.h"

#include "input/keyboard.h"
#include "input/timer.h"

void StartGameTimers() {
    SetBaseRate(100);
    SetTimerRate(7, 1);
    SetTimerRate(10, 2);
    InstallTimer();
    EnableTimer(1);
    EnableTimer(2);
}

void StartGameServices() {
    StartGameTimers();
    InstallKeyboard();
}

void StopGameServices() {
    RemoveKeyboard();
    DisableTimer(2);
    DisableTimer(1);
    RemoveTimer();
}
