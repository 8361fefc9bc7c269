// What a playback proved, as one line of JSON for programs that verify
// recordings (the board server): the last game of the recording that was
// completed (ended with its bonus), its high-score entry if it made one, a
// fingerprint of what that game did, the board session it was played in,
// the seed, and the span of the recording's own clock. Printed after
// "verified: ..." with --verdict-json, and only then: a run that did not
// reproduce proves nothing.
#pragma once

#include <cstdint>
#include <string>

#include "port/record/record.h"
#include "port/record/record_format.h"

// Along a playback, in the order the game meets them. A game's fingerprint
// covers its level's seed and the clock readings (counted from its start),
// keys and focus losses it was handed from its start up to its name entry
// (or its table, when it entered none): what the game did, so that a copy
// of a recording renamed or written in other bytes has the same one.
void VerdictGameStarting(uint64_t reading, uint32_t seed, bool daily, uint32_t dailySeed);
void VerdictWait(uint64_t reading);
void VerdictKey(uint8_t scanCode, bool down, char typed);
void VerdictFocus(uint64_t call);
void VerdictNameEntry();
// The board's session token, recorded at the wait that returned reading.
void VerdictSession(const std::string& token, uint64_t reading);
// The game s describes was completed; reading is the game's clock then.
void VerdictGameCompleted(const GameSummary& s, uint64_t reading);

// The line, without its line end. span is the recording's last clock reading
// less its start reading, waits the number of waits played.
std::string VerdictLine(const RecordHeader& header, uint64_t spanNanos, uint64_t waits);

// "Classic" as a machine word: "classic", "one-screen"; "" for another mode.
std::string VerdictModeWord(int16_t mode);

// SHA-256 of bytes as 64 hex digits (the fingerprint is its first 32).
std::string Sha256Hex(const std::string& bytes);
// The same by the portable rounds alone, whatever the processor offers (tests).
std::string Sha256HexPortable(const std::string& bytes);
