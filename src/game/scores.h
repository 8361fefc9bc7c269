// The two high-score tables and the scores file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct ScoreEntry {
    std::array<char, 8> name{};  // left-justified, blank-filled
    int32_t score = 0;
};

// Indexed [mode - 1][place - 1]: mode 1 Classic, 2 One Screen.
extern std::array<std::array<ScoreEntry, 10>, 2> scoreTables;

// Reads "./data/scores.dat"; any failure is fatal (status 255).
void LoadHighScores();
// Replaces "./data/scores.dat" with the tables. The old file stays whole
// when anything fails; the failure is then fatal (status 255). The game
// saves through StoreHighScore; this plain save is kept for the tests and
// tools that write a table as it is, without ranking an entry.
void SaveHighScores();
// Enters a new score the way two copies of the game saving at once both
// keep theirs: under a lock on "./data/scores.dat" the file is read again,
// newScore (with name) goes into the mode's table as the file has it, when
// it earns a place there, and the tables are written back. The tables in
// memory are then those of the file. Failures are fatal as for a save.
void StoreHighScore(int16_t mode, const std::string& name, int32_t newScore);
// The entry the last stored score made: its mode, place (0 when it earned
// none) and name.
struct HighScoreEntryMade {
    int16_t mode = 0;
    int16_t place = 0;
    std::string name;
    int32_t score = 0;
};
const HighScoreEntryMade& LastHighScoreEntry();
void ShowHighScores(int16_t mode);
// Lets the player type a name of up to 8 letters at (x, y), ended by Enter.
std::string EnterName(int16_t x, int16_t y);
// Ranks newScore in the mode's table (asking for a name when it earns a
// place), stores it (StoreHighScore), shows the table and waits for Space.
// The score is held (HoldWonScore) until it is stored.
void RecordHighScore(int16_t mode, int32_t newScore);
// A won game's final score, held from the goal until RecordHighScore stores
// it: a quit meanwhile (the window closed, the script ended) stores it as
// the game would have, under the letters of the name typed so far (blank
// when none), and then shuts down.
void HoldWonScore(int16_t mode, int32_t finalScore);

// The place (1..10) newScore earns in the mode's table: the first one
// holding a strictly lower score, so a tie ranks below the stored score.
// 0 when it earns none.
int16_t HighScorePlace(int16_t mode, int32_t newScore);
// Moves the entries from place on down by one (the last one drops out) and
// stores name, cut or padded to 8 characters, with newScore at place.
void InsertHighScore(int16_t mode, int16_t place, const std::string& name, int32_t newScore);

// What one typed key (as PlatformWaitTyped gives it) does to a name being
// entered: letters are added while there are fewer than 8, the first in
// upper case and the rest in lower case; Backspace takes the last one off;
// Enter ends the entry; anything else is ignored.
enum class NameKey { kIgnored, kAdded, kErased, kFinished };
NameKey ApplyNameKey(std::string& name, const std::string& typed);

// The file's text for the tables: 40 lines, name then score per entry. A
// name the reader would not give back as it is goes in quotes.
std::string FormatHighScores();
