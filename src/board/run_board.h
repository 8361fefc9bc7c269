// The board from start to an orderly stop, once its options are read.
#pragma once

#include <signal.h>

#include "board/options.h"

// Opens the store, starts the workers and the HTTP server, waits for one of
// the signals in stop (blocked in every thread) and shuts down. The exit
// status of the program.
int RunBoard(BoardSettings& settings, const sigset_t& stop, const char* version);
