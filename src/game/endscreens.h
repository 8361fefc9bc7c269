// The level-complete and time-up screens.
#pragma once

void ShowLevelComplete();
void ShowTimeUp();
// Waits for Space, saving a snapshot on every Enter meanwhile.
void WaitForSpace();
