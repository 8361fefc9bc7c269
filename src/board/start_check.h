// What a board checks of its verifier before it takes a single run: that
// the sandbox is whole (or the operator said a weaker one will do), and
// that its game verifies a recording the game has just made itself.
#pragma once

#include <string>

#include "board/verifier.h"

// "" when the game, run as the verifier runs it, records a short scripted
// session and its playback of that recording verifies; else why not.
std::string VerifierSelfTest(const VerifierOptions& options);

// Sweeps what a killed server left in the work folder, says on standard
// error what the sandbox lacks, and runs the self-test. False (said why on
// standard error) when the board must not start.
bool CheckVerifierAtStart(const VerifierOptions& options);
