// Which keys are held, by set-1 scan code, kept by the game's own keyboard
// handler while it is installed.
#pragma once

#include <cstdint>

void InstallKeyboard();
void RemoveKeyboard();
int16_t KeyDown(uint8_t scanCode);  // 1 while held, else 0

// The game's waits for a key: poll the table, one platform wait per poll.
void WaitKeyHeld(uint8_t scanCode);
void WaitKeyReleased(uint8_t scanCode);
