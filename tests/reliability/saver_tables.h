// The two tables the scores saver alternates between: every name and every
// score differs between them, so any mix of the two shows.
#pragma once

#include <array>
#include <string>

#include "game/scores.h"

inline std::array<std::array<ScoreEntry, 10>, 2> SaverTable(int which) {
    std::array<std::array<ScoreEntry, 10>, 2> tables{};
    for (int mode = 0; mode < 2; ++mode) {
        for (int k = 0; k < 10; ++k) {
            ScoreEntry& e = tables[mode][k];
            e.name.fill(' ');
            const std::string name = std::string(which == 0 ? "Old" : "New") +
                                     static_cast<char>('a' + mode) + static_cast<char>('a' + k);
            name.copy(e.name.data(), name.size());
            e.score = (which == 0 ? 500000 : 900000) - 1000 * (10 * mode + k);
        }
    }
    return tables;
}
