// The desktop's score-board client: libcurl on worker threads of its own,
// so no network wait ever reaches the game's flow. Runs to send are written
// to board-queue/ in the game folder first and removed once the board has
// answered, so a run that could not be sent is sent at the next start.
// Desktop only: the page talks to its board with fetch (web/board.js).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/board_client/board.h"

// The client the program entry installs (SetBoardClient).
const BoardClient& DesktopBoardClient();

// board-queue/ keeps at most this many runs; the oldest goes first.
constexpr size_t kBoardQueueMax = 50;

// --- Pieces, testable alone ------------------------------------------------

// base (a checked board address, with or without a final '/') + path ("api/runs").
std::string BoardEndpoint(const std::string& base, const std::string& path);

// What an answer of the board means for a run that was sent.
struct BoardReply {
    bool accepted = false;  // the board has it (201, 200)
    bool keep = false;      // not reached, or try later: keep it queued
    std::string text;       // for the player: "Board: #12", or why not, in a sentence
    std::string detail;     // the board's or the network's own words, for the terminal
};
// status 0: no answer at all (transportError says why). uncheckedWhy: what
// the client knows of why the run cannot be pace checked ("sent late"),
// said when the board answers that it was not.
BoardReply ReadRunReply(long status, const std::string& body, const std::string& transportError,
                        const std::string& uncheckedWhy = "");

// The board's GET /api/daily answer: true with day ("YYYY-MM-DD") and seed
// when it is one.
bool ReadDailyReply(long status, const std::string& body, std::string& day, uint32_t& seed);

// Writes bytes as a new file in folder (made when missing, the player's
// only), its name carrying token (the game's session) when one is given;
// its path, or "" with error set.
std::string QueueRun(const std::string& folder, const std::string& bytes, std::string& error,
                     const std::string& token = "");
// The runs this game queued in folder, oldest first: only names it makes.
std::vector<std::string> QueuedRuns(const std::string& folder);

// Ends the client's threads (at exit, and in tests): a run being sent gets
// a few seconds; what is left stays in board-queue/, said on standard error.
void BoardClientStop();

// Tests: waits until the client has nothing left to do; false on timeout.
bool BoardClientIdle(std::chrono::milliseconds timeout);
