// Start-up, the title menu, the main loop and the orderly exit.
#pragma once

#include <cstdint>

// Phase 1: the start-up; phase 2: the new-game reset.
void InitGame(int16_t phase);
void TitleMenu();
[[noreturn]] void MainLoop();
[[noreturn]] void ShutDown();
