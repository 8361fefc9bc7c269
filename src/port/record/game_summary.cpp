// What the game handed over to sum itself up, read by the recorder, the
// player and a board client: a file of its own, apart from the session's
// start, which calls the recorder and the player.
#include "port/record/record_session.h"

namespace {

void (*summariser)(GameSummary&) = nullptr;

}  // namespace

void SetGameSummariser(void (*summarise)(GameSummary&)) {
    summariser = summarise;
}

void (*GameSummariser())(GameSummary&) {
    return summariser;
}
