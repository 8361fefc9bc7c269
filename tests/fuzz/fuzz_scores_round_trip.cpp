// Whatever the scores-file reader accepts must survive the game's own save:
// loaded, written and loaded again, every entry comes back as it was read,
// except that a quote inside a name that needs quotes comes back as a blank
// (the one character the format cannot carry there). Above all no entry may
// come back shifted to another place, and a second round changes nothing.
#include <array>
#include <string>

#include "game/scores.h"
#include "tests/fuzz/text_file_fuzz.h"

namespace {

using Tables = std::array<std::array<ScoreEntry, 10>, 2>;

bool Load(const std::string& bytes, Tables& tables) {
    textfuzz::WriteFile("data/scores.dat", bytes);
    try {
        LoadHighScores();
    } catch (const textfuzz::Fatal& fatal) {
        textfuzz::ExpectMessage(fatal, {"Input past end of file", "Overflow"});
        return false;
    }
    tables = scoreTables;
    return true;
}

// The tables through the game's writer and reader.
Tables RoundTrip(const Tables& tables, const char* round) {
    scoreTables = tables;
    const std::string text = FormatHighScores();
    Tables back{};
    if (!Load(text, back))
        textfuzz::Finding(std::string(round) + ": the written file does not read back");
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const textfuzz::ScratchFolder folder("scores-round-trip");
    Tables read{};
    if (!Load(std::string(reinterpret_cast<const char*>(data), size), read))
        return 0;
    const Tables once = RoundTrip(read, "first save");
    for (size_t t = 0; t < read.size(); ++t) {
        for (size_t k = 0; k < read[t].size(); ++k) {
            if (once[t][k].score != read[t][k].score)
                textfuzz::Finding("a score changed or moved in the save");
            for (size_t i = 0; i < 8; ++i) {
                const char was = read[t][k].name[i];
                const char now = once[t][k].name[i];
                if (now != was && !(was == '"' && now == ' '))
                    textfuzz::Finding("a name changed or moved in the save");
            }
        }
    }
    const Tables twice = RoundTrip(once, "second save");
    for (size_t t = 0; t < once.size(); ++t) {
        for (size_t k = 0; k < once[t].size(); ++k) {
            if (twice[t][k].score != once[t][k].score || twice[t][k].name != once[t][k].name)
                textfuzz::Finding("a saved table changed in its second save");
        }
    }
    return 0;
}
