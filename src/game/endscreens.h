// The level-complete and time-up screens.
#pragma once

// The final position, the completion picture and the bonus panel, then the
// high-score step. From its start the won score is held (HoldWonScore), so
// a quit on any of its screens still records it.
void ShowLevelComplete();
void ShowTimeUp();
