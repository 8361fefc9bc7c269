// Which keys are held, by set-1 scan code, kept by the game's own keyboard
// handler while it is installed.
#pragma once

#include <cstdint>

void InstallKeyboard();
void RemoveKeyboard();
int16_t KeyDown(uint8_t scanCode);  // 1 while held, else 0
