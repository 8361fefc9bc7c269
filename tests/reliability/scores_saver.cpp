// Saves the scores file for ever, alternating two tables that differ in every
// entry, so that a test can kill it at any moment of a save. It starts with
// the table the file does not hold, so every save in flight would change the
// file. With "once" it saves the second table a single time and ends.
#include <cstring>

#include "game/scores.h"
#include "tests/reliability/saver_tables.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "once") == 0) {
        scoreTables = SaverTable(1);
        SaveHighScores();
        return 0;
    }
    LoadHighScores();
    const unsigned long first = scoreTables[0][0].name == SaverTable(0)[0][0].name ? 1 : 0;
    for (unsigned long i = first;; ++i) {
        scoreTables = SaverTable(static_cast<int>(i % 2));
        SaveHighScores();
    }
}
