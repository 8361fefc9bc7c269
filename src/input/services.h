// The timer and keyboard services as the game runs them: the base tick at
// 100 Hz for physics, timer 1 at 7 Hz for animation, timer 2 at 10 Hz for
// gravity, and the key table.
#pragma once

#include <cstdint>

// The software timers the game runs, by what they pace.
constexpr int16_t kAnimationTimer = 1;  // 7 a second: crumbling blocks, the ball's frame
constexpr int16_t kGravityTimer = 2;    // 10 a second: gravity; the end screens' pauses

// Sets the rates, installs and enables both timers, installs the keyboard.
void StartGameTimers();
void StartGameServices();  // StartGameTimers, then InstallKeyboard
// The reverse, in the order the game ends them.
void StopGameServices();
