// What a gamepad button or a touch control types while it holds its key, for
// every back end alike: they stand for keys that type nothing themselves.
#pragma once

#include <cstdint>

// X finishes a name as Enter does, Back is Esc, Start types a blank as Space;
// 0 for a code that types nothing (the D-pad's arrows).
char PadButtonCharacter(uint8_t code);

// The key a gamepad's Start button stands for as it is pressed: the pause
// key while the ball rolls (a pad has no P), Space everywhere else (start,
// continue, play again).
uint8_t PadStartButtonCode();
