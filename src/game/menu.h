// Start-up, the title menu and the main loop (the orderly exit is
// game/shutdown.h).
#pragma once

#include <cstdint>

// The phases of InitGame.
constexpr int16_t kInitStartUp = 1;  // settings, video modes, artwork, tables
constexpr int16_t kInitNewGame = 2;  // the new-game reset

void InitGame(int16_t phase);
// Shows the menu until Enter chooses an item (gameMode 1, 2 or 3); Esc ends
// the program.
void TitleMenu();
// The title menu draws itself again at its next look (a setting changed how
// its texts look).
void TitleMenuRedrawDue();
[[noreturn]] void MainLoop();

// Runs after every new-game reset when set, before the game's first frame
// and before the port hears of the new game. Test programs use it to play
// on a level of their own making.
void SetNewGameHook(void (*hook)());
