// Recording and playing back a session, between the game and whichever back
// end runs it. Inside the platform layer only.
#pragma once

#include <string>

#include "machine/backend.h"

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
