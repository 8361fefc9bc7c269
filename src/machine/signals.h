// Being told to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT) as a quit request.
#pragma once

// From now on the first of those signals asks the game to quit the orderly
// way, as closing the window does (name entry keeps the name typed so far);
// a second one ends the process at once. Call before any other thread starts,
// so that every thread leaves the signals to the one that waits for them.
void QuitOnSignals();
