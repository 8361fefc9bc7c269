// Recording and playing back a session, between the game and whichever back
// end runs it. Inside the platform layer only.
#pragma once

#include "platform/backend.h"

// Starts what the options ask (--record, --playback) for the back end about
// to run, after the game folder was entered. 0: run the game; otherwise the
// status to end with at once (a recording that cannot be written, or one that
// is refused), the reason already on standard error.
int StartRecordedGame(const PlatformBackend& backend);
