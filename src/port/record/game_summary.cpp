// What the game handed over to sum itself up, read by the recorder, the
// player and a board client: a file of its own, apart from the session's
// start, which calls the recorder and the player.
#include "port/record/record_session.h"

#include "port/record/record.h"
#include "port/settings/config.h"
#include "port/settings/in_force.h"

namespace {

void (*summariser)(GameSummary&) = nullptr;

}  // namespace

void SetGameSummariser(void (*summarise)(GameSummary&)) {
    summariser = summarise;
}

void (*GameSummariser())(GameSummary&) {
    return summariser;
}

void LearnBoardName() {
    if (summariser == nullptr)
        return;
    GameSummary s;
    summariser(s);
    if (s.entryPlace > 0 && BoardNameProblem(s.entryName).empty() && s.entryName != PortBoardName())
        PortSetBoardName(s.entryName);
}
