#include "game/scores.h"

#include <algorithm>
#include <cstdlib>

#include "game/artwork.h"
#include "game/events.h"
#include "game/items.h"
#include "game/shutdown.h"
#include "game/state.h"
#include "game/waits.h"
#include "graphics/draw.h"
#include "graphics/text.h"
#include "input/keyboard.h"
#include "machine/files.h"
#include "machine/platform.h"
#include "machine/scan_codes.h"
#include "port/contract.h"
#include "port/port.h"

std::array<std::array<ScoreEntry, 10>, 2> scoreTables;

namespace {

const std::string kFolder = "./data/";
const std::string kFileName = "scores.dat";
constexpr size_t kNameLength = 8;
constexpr int kPlaces = 10;
constexpr ColourValue kBlack = 0;
constexpr ColourValue kTransparent = -1;

std::array<char, 8> FixName(const std::string& name) {
    std::array<char, 8> fixed;
    fixed.fill(' ');
    for (size_t i = 0; i < name.size() && i < kNameLength; ++i)
        fixed[i] = name[i];
    return fixed;
}

bool ValidMode(int16_t mode) {
    return mode == kModeClassic || mode == kModeOneScreen;
}

// A won game's score from the goal until the table holds it, so that a quit
// meanwhile still keeps it.
struct HeldScore {
    bool active = false;
    int16_t mode = 0;
    int32_t score = 0;
};
HeldScore held;
PlatformQuitHandler quitBeforeHold = nullptr;
std::string typedName;  // the letters typed so far in EnterName
HighScoreEntryMade lastEntry;

void StoreHeldScoreAndShutDown() {
    if (held.active) {
        held.active = false;
        StoreHighScore(held.mode, typedName, held.score);
    }
    ShutDown();
}

void ReleaseHeldScore() {
    if (!held.active)
        return;
    held.active = false;
    PlatformSetQuitHandler(quitBeforeHold);
}

using Tables = std::array<std::array<ScoreEntry, 10>, 2>;

// The tables in bytes, or the report that stops the reading.
const char* ParseHighScores(const std::string& bytes, Tables& tables) {
    ItemReader reader(bytes, true);
    std::string name;
    std::string number;
    for (auto& table : tables) {
        for (auto& entry : table) {
            if (!reader.ReadName(name) || !reader.ReadNumberText(number))
                return "Input past end of file";
            ItemNumber value = ParseItemNumber(number);
            if (!ItemNumberInRange(value, INT32_MIN, INT32_MAX))
                return "Overflow";
            entry.name = FixName(name);
            entry.score = static_cast<int32_t>(value.value);
        }
    }
    return nullptr;
}

// Writes the tables over the file; any failure is fatal.
void WriteHighScores(const std::string& path) {
    const std::string text = FormatHighScores();
    OutputFile file;
    FileError error = file.Open(path);
    if (error == FileError::kNone)
        error = file.Write(text.data(), text.size());
    if (error == FileError::kNone)
        error = file.Commit();
    if (error != FileError::kNone) {
        file.Abort();
        FileFatal(error, path);
    }
}

// How a name goes into the file so that the reader gives it back: bare when
// it can (what the game has always written), else in quotes. A bare name
// loses blanks and tabs in front and ends at a comma or line end; a quoted
// one keeps everything but a quote, which becomes a blank. The reader drops
// NUL and stops at 1Ah, so those become blanks too.
std::string NameItem(const std::array<char, 8>& fixed) {
    std::string name(fixed.begin(), fixed.end());
    for (char& c : name) {
        if (c == '\0' || c == '\x1a')
            c = ' ';
    }
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    const bool bare = blank || (name[0] != ' ' && name[0] != '\t' && name[0] != '"' &&
                                name.find_first_of(",\r\n") == std::string::npos);
    if (bare)
        return name;
    for (char& c : name) {
        if (c == '"')
            c = ' ';
    }
    return '"' + name + '"';
}

}  // namespace

int16_t HighScorePlace(int16_t mode, int32_t newScore) {
    if (!ValidMode(mode))
        return 0;
    const auto& table = scoreTables[mode - kModeClassic];
    for (int16_t k = 1; k <= kPlaces; ++k) {
        if (table[k - 1].score < newScore)
            return k;
    }
    return 0;
}

void InsertHighScore(int16_t mode, int16_t place, const std::string& name, int32_t newScore) {
    if (!ValidMode(mode) || place < 1 || place > kPlaces)
        return;
    auto& table = scoreTables[mode - kModeClassic];
    for (int k = kPlaces; k > place; --k)
        table[k - 1] = table[k - 2];
    table[place - 1].name = FixName(name);
    table[place - 1].score = newScore;
}

void LoadHighScores() {
    const std::string path = kFolder + kFileName;
    const std::string bytes = ReadGameFile(kFolder, kFileName);
    if (const char* failure = ParseHighScores(bytes, scoreTables))
        PlatformFatal(failure, path, 255);
}

std::string FormatHighScores() {
    std::string text;
    for (const auto& table : scoreTables) {
        for (const auto& entry : table) {
            text += NameItem(entry.name);
            text += "\r\n";
            int64_t score = entry.score;
            text += score < 0 ? '-' : ' ';
            text += std::to_string(std::llabs(score));
            text += " \r\n";
        }
    }
    return text;
}

void SaveHighScores() {
    WriteHighScores(kFolder + kFileName);
}

void StoreHighScore(int16_t mode, const std::string& name, int32_t newScore) {
    const std::string path = kFolder + kFileName;
    // Another copy of the game may have saved since this one read the file:
    // under the lock, the file as it is now is the table the entry goes
    // into, so neither copy erases the other's score. A file that cannot be
    // read now is replaced by the tables as this copy knows them, as a plain
    // save would.
    InputFile file;
    FileLock lock;
    if (lock.Take(path, file)) {
        std::string bytes;
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(file.Size(), kSmallFileLimit)));
        size_t got = 0;
        Tables onDisk{};
        if (file.Size() <= kSmallFileLimit &&
            file.ReadAt(0, bytes.data(), bytes.size(), got) == FileError::kNone) {
            bytes.resize(got);
            if (ParseHighScores(bytes, onDisk) == nullptr)
                scoreTables = onDisk;
        }
    }
    const int16_t place = HighScorePlace(mode, newScore);
    if (place > 0)
        InsertHighScore(mode, place, name, newScore);
    lastEntry = {mode, place, place > 0 ? name : std::string(), newScore};
    WriteHighScores(path);
}

const HighScoreEntryMade& LastHighScoreEntry() {
    return lastEntry;
}

void ShowHighScores(int16_t mode) {
    if (!ValidMode(mode))
        return;
    PrintGameText(0, 0, mode == kModeClassic ? "Classic High Scores" : "One Screen High Scores",
                  kTransparent);
    for (int k = 1; k <= kPlaces; ++k) {
        const ScoreEntry& entry = scoreTables[mode - kModeClassic][k - 1];
        const auto y = static_cast<int16_t>(10 * k + 5);
        PrintGameText(0, y, std::string(entry.name.begin(), entry.name.end()), kTransparent);
        PrintGameText(80, y, std::to_string(entry.score), kTransparent);
    }
}

NameKey ApplyNameKey(std::string& name, const std::string& typed) {
    // Extended keys come as two characters and match nothing.
    if (typed.size() != 1)
        return NameKey::kIgnored;
    char c = typed[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
        if (name.size() >= kNameLength)
            return NameKey::kIgnored;
        name += name.empty() ? c : static_cast<char>(c - 'A' + 'a');
        return NameKey::kAdded;
    }
    if (c == '\b') {
        if (name.empty())
            return NameKey::kIgnored;
        name.pop_back();
        return NameKey::kErased;
    }
    if (c == '\r')
        return NameKey::kFinished;
    return NameKey::kIgnored;
}

std::string EnterName(int16_t x, int16_t y) {
    // Typed characters only queue while the game's own key handler is off.
    RemoveKeyboard();
    PlatformFlushTyped();
    typedName.clear();
    PrintGameText(x, y, "_", kBlack);
    for (;;) {
        NameKey result = ApplyNameKey(typedName, PlatformWaitTyped());
        EmitGameEvent({GameEventKind::kNameKey, static_cast<int16_t>(result)});
        if (result == NameKey::kFinished)
            break;
        if (result == NameKey::kAdded)
            PrintGameText(x, y, typedName + "_", kBlack);
        // The blanks wipe the removed letter and the old cursor.
        if (result == NameKey::kErased)
            PrintGameText(x, y, typedName + "_       ", kBlack);
    }
    InstallKeyboard();
    // The Enter that ended the name, whatever the bindings say.
    WaitKeyReleased(kScanEnter);
    return typedName;
}

void HoldWonScore(int16_t mode, int32_t finalScore) {
    if (!held.active)
        quitBeforeHold = PlatformSetQuitHandler(StoreHeldScoreAndShutDown);
    held = {true, mode, finalScore};
    typedName.clear();
}

void RecordHighScore(int16_t mode, int32_t newScore) {
    HoldWonScore(mode, newScore);
    int16_t place = HighScorePlace(mode, newScore);
    if (place > 0) {
        ClearPage(kBlack);
        PrintGameText(0, 0, "New High Score!", kTransparent);
        PrintGameText(0, 15, "Name:", kTransparent);
        std::string name = EnterName(45, 15);
        PortGameNews(GameNews::kEntersTable);
        ReleaseHeldScore();
        StoreHighScore(mode, name, newScore);
    } else {
        ReleaseHeldScore();
        StoreHighScore(mode, "", INT32_MIN);
    }
    PortGameNews(GameNews::kCompleted);
    ClearPage(kBlack);
    ShowHighScores(mode);
    PortTableShown();
    WaitForSpace();
    PortTableLeft();
}
