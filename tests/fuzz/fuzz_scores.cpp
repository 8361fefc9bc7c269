// The scores-file reader on arbitrary bytes. Beyond not crashing, every input
// must end in the tables or in one of the reader's own reports, bytes after a
// 1Ah must change nothing, and tables the game could have written must come
// back the same from the text it writes for them.
#include <algorithm>
#include <array>
#include <string>

#include "game/scores.h"
#include "tests/fuzz/text_file_fuzz.h"

namespace {

using Tables = std::array<std::array<ScoreEntry, 10>, 2>;

struct Outcome {
    bool loaded = false;
    std::string message;
    Tables tables{};
};

bool SameTables(const Tables& a, const Tables& b) {
    for (size_t t = 0; t < a.size(); ++t) {
        for (size_t k = 0; k < a[t].size(); ++k) {
            if (a[t][k].name != b[t][k].name || a[t][k].score != b[t][k].score)
                return false;
        }
    }
    return true;
}

Outcome Load(std::string_view bytes) {
    textfuzz::WriteFile("data/scores.dat", bytes);
    Outcome outcome;
    try {
        LoadHighScores();
        outcome.loaded = true;
        outcome.tables = scoreTables;
    } catch (const textfuzz::Fatal& fatal) {
        textfuzz::ExpectMessage(fatal, {"Input past end of file", "Overflow"});
        outcome.message = fatal.what();
    }
    return outcome;
}

// A name the file format carries unchanged: no line end, separator, quote in
// front, skipped byte or end-of-file byte, and no blank or tab in front
// unless it is all blanks.
bool Writable(const std::array<char, 8>& name) {
    const bool allBlank = std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
    if (allBlank)
        return true;
    if (name[0] == ' ' || name[0] == '\t' || name[0] == '"')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\r' || c == '\n' || c == ',' || c == '\0' || c == '\x1a';
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const textfuzz::ScratchFolder folder("scores");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Outcome first = Load(bytes);
    const Outcome cut = Load(std::string(bytes) + "\x1a" + "Zed\r\n 99 \r\n");
    if (first.loaded != cut.loaded || first.message != cut.message ||
        (first.loaded && !SameTables(first.tables, cut.tables))) {
        textfuzz::Finding("bytes after 1Ah changed what was read");
    }
    if (!first.loaded)
        return 0;

    bool writable = true;
    for (const auto& table : first.tables) {
        for (const auto& entry : table)
            writable = writable && Writable(entry.name);
    }
    scoreTables = first.tables;
    const std::string text = FormatHighScores();
    if (std::count(text.begin(), text.end(), '\n') != 40 && writable)
        textfuzz::Finding("the written file does not have 40 lines");
    const Outcome again = Load(text);
    if (writable && (!again.loaded || !SameTables(again.tables, first.tables)))
        textfuzz::Finding("tables did not read back the same as written");
    return 0;
}
