// The sound each game event makes: a listener that turns the rules' and the
// flow's events into the port's sound effects.
#pragma once

// Attaches the listener (once; later calls change nothing).
void StartGameSounds();
