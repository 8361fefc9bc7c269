// Program entry: the command line, the game folder, the settings, and the
// back end that runs the game.
#pragma once

struct PlatformBackend;

// Parses the command line, starts the back end it asks for (headless, or the
// one that shows the game: a window) and runs gameMain as the game's single
// flow of control (on its own thread behind a window, on the main thread
// headless). gameMain never returns normally: the game ends through
// PlatformExit or PlatformFatal. Returns the process status.
int PlatformRun(int argc, char** argv, void (*gameMain)());

// Program entry over a list of back ends: parses the command line, sets up
// the game folder, runs the first back end that accepts the options and
// returns the process status (PlatformRun gives it the program's list).
int PlatformRunWith(int argc, char** argv, void (*gameMain)(),
                    const PlatformBackend* const* backends, int count);
