// Score files for tests: both tables of a data/scores.dat (ten entries
// each, the name padded to eight letters as the game writes it).
#pragma once

#include <string>

// Entry k (0..19) named name with score(k).
template <typename Score>
std::string ScoresFile(const std::string& name, Score score) {
    std::string text;
    const std::string padded = (name + "        ").substr(0, 8);
    for (int k = 0; k < 20; ++k)
        text += padded + "\r\n " + std::to_string(score(k)) + " \r\n";
    return text;
}

// Tables any finished game enters (10 down to 1), and tables none of a few
// seconds can (99999 each).
inline std::string LowScores() {
    return ScoresFile("Low", [](int k) { return 10 - k % 10; });
}
inline std::string HighScores() {
    return ScoresFile("High", [](int) { return 99999; });
}
