// What the game's flow tells the recorded games of its games, handed on by
// the port's core (PortGameNews, port/contract.h): a new game's reset done, a
// completed game's name typed for a table, a game completed. The recorder
// marks where each kept game starts and keeps or sends it; a playback's
// verdict notes the game. A header of its own, as the back ends, which see
// the rest of the recorded games' entry, never tell of games.
#pragma once

void RecordGameStarting();
void RecordGameEntersTable();
void RecordGameCompleted();
