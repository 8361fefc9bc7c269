// Recording and playing back a session, between the game and whichever back
// end runs it. Inside the platform layer only.
#pragma once

#include <string>

#include "machine/backend.h"

struct GameSummary;

// Starts what the options ask (--record, --playback) for the back end about
// to run, after the game folder was entered. 0: run the game; otherwise the
// status to end with at once (a recording that cannot be written, or one that
// is refused), the reason already on standard error.
int StartRecordedGame(const PlatformBackend& backend);

// What a finished recording is named after: the session's last game, as
// "one-screen-4135"; "" when the session played no game.
std::string RecordedGameTitle();

// A watched playback's pause and fast-forward (4 x), as P and Tab set them
// in a window; the page's buttons. The game's flow only.
void PlaybackSetControls(bool paused, bool fast);

// What the game handed over to sum itself up (GameContract::summarise; nullptr:
// none). A recording calls it in the game's flow at the end of some waits and
// at exit, only while a game is recorded or played back; a board client for
// the run it sends.
void SetGameSummariser(void (*summarise)(GameSummary& summary));
void (*GameSummariser())(GameSummary& summary);

// The name last typed in a table is the one a board shows for a game that
// entered none, which had no name typed for it: kept in the settings
// (board_name), from the game's own account of the last entry it made. Each
// board client calls it in the game's flow as a game ends and as the next
// starts.
void LearnBoardName();
