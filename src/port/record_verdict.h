// What a playback proved, as one line of JSON for programs that verify
// recordings (the board server): the best high-score entry the session's
// games made, the seed, and the span of the recording's own clock. Printed
// after "verified: ..." with --verdict-json, and only then: a run that did not
// reproduce proves nothing.
#pragma once

#include <cstdint>
#include <string>

#include "port/record.h"
#include "port/record_format.h"

// Notes the game's state along a playback; an entry lasts until the next
// game ends, far longer than between two notes.
void VerdictNote(const GameSummary& summary);

// The line, without its line end. span is the recording's last clock reading
// less its start reading, waits the number of waits played.
std::string VerdictLine(const RecordHeader& header, uint64_t spanNanos, uint64_t waits);

// "Classic" as a machine word: "classic", "one-screen"; "" for another mode.
std::string VerdictModeWord(int16_t mode);
