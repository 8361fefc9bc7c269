// Being told to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT) as a quit request.
#pragma once

// Blocks those signals in the calling thread, so in every thread started
// after it (a thread inherits its creator's mask: the board client's, the
// resolver's that libcurl starts, SDL's, the audio thread), and starts the
// one thread that takes them. From then on the first of them asks the game
// to quit the orderly way, as closing the window does (name entry keeps the
// name typed so far), at the next wait; a second one ends the process at
// once. Call it first thing in the program, before anything that may start
// a thread: a thread that does not block them may be handed one, and its
// default action ends the process with nothing saved.
void QuitOnSignals();
// For a command that runs no game (sending a file to a board): from now on
// those signals end the process at once by their default action, as they end
// any command, and so does one that came already.
void EndOnSignals();
