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

void LoadHighScores();
void SaveHighScores();
void ShowHighScores(int16_t mode);
std::string EnterName(int16_t x, int16_t y);
void RecordHighScore(int16_t mode, int32_t newScore);
