// How the process ends, for the back ends.
#pragma once

#include <string>

// Prints message, detail, the --stats line and ends the process.
[[noreturn]] void FinishProcess(int status, const std::string& message, const std::string& detail);
// The status the process is ending with while the exit hooks run (the
// first end asked for, when a hook ends it again); -1 before any end.
int EndingStatus();
// True once FinishProcess has begun: an exit from anywhere else is foreign.
bool ProcessFinishing();
// The run failed though the game ends normally (a recording that stopped):
// an exit with status 0 becomes status 1.
void MarkRunFailed();
