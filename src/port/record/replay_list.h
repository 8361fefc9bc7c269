// `plimbo --playback` without a file: the recordings kept in the game
// folder's replays/, one a line, best first within each mode.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct KeptRecording {
    std::string file;  // the path to give --playback
    std::string mode;  // "Classic", "One Screen"
    int32_t score = 0;
    std::string name;         // as typed into the table
    uint64_t startTime = 0;   // when the session began, seconds since 1970
    uint64_t playedTime = 0;  // when the game it was kept for began
};

// text as it may be shown on a terminal: bytes that are not printable
// UTF-8 (control characters, escapes, line ends, broken sequences) and
// the backslash written as \xNN, so a file's name cannot move the cursor
// or pass for another line.
std::string TerminalSafe(const std::string& text);

// The recordings in folder that read whole; those that do not are left out.
std::vector<KeptRecording> FindKeptRecordings(const std::string& folder);
// Prints them (or where to find them when there are none); the exit status.
int ListKeptRecordings(const std::string& folder, std::FILE* out);
