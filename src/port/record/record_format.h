// The recorded-game file: what a recording holds, how it is written piece by
// piece as the game runs, and the strict reader that a playback trusts. No
// platform or game code here, so the reader can be tested and fuzzed alone.
// docs/recording.md describes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr char kRecordMagic[8] = {'P', 'L', 'I', 'M', 'B', 'O', 'R', '\x1a'};
constexpr uint16_t kRecordFormatVersion = 1;

// Limits the reader enforces, so a damaged length cannot ask for much memory.
constexpr size_t kRecordMaxChunk = 1 << 20;
constexpr size_t kRecordMaxFile = 1 << 16;  // one data file in the header
constexpr size_t kRecordMaxFiles = 8;
constexpr size_t kRecordMaxText = 256;  // program version, back end, a name
// What a real session holds at most: a day of play and a wait every 1 ms
// of it. A file claiming more is refused before anything plays, so a
// playback always ends in bounded time.
constexpr uint64_t kRecordMaxSpan = 24ull * 3600 * 1000000000;  // ns
constexpr uint64_t kRecordMaxWaits = 24ull * 3600 * 1000;
// The largest recording anything reads or sends: some five hours of play
// in a window, every wait of which a playback holds in memory. The
// recorder, the player, the kept list, the board client and the board
// all stop at this one size.
constexpr size_t kRecordMaxBytes = size_t{8} << 20;
// Why a file over that size is not read, for the player: "larger than 8 MB".
inline std::string TooLargeWords() {
    return "larger than " + std::to_string(kRecordMaxBytes >> 20) + " MB";
}

// How a playback ends, as its exit status: the player sets it, and a
// program that runs the player (the board's verifier) reads it.
constexpr int kPlaybackVerified = 0;  // the run reproduced its recorded end
constexpr int kPlaybackDiverged = 1;  // the game went another way
constexpr int kPlaybackRefused = 2;   // not verified: unreadable, damaged, cut short, stopped

// A data file as the game found it when the recording started.
struct RecordedFile {
    std::string name;  // relative to the game folder, e.g. "data/scores.dat"
    bool present = false;
    std::string contents;
};

struct RecordHeader {
    std::string programVersion;
    uint32_t seed = 0;
    std::string backend;        // where it was played: "headless", "window", ...
    uint64_t startTime = 0;     // seconds since 1970 (UTC) when it started
    uint64_t startReading = 0;  // the game's clock before its first wait ended
    std::vector<RecordedFile> files;
    // The player's settings that change what the game sees: the set-1 code
    // bound to each key action, in the settings' order, and whether losing
    // the focus pauses play.
    std::string keyBindings;
    bool pauseOnFocusLoss = false;
};

// The part of the game's state a recording checks along the way and at the end.
struct RecordState {
    int16_t mode = 0;  // the game's mode number (1 Classic, 2 One Screen, ...)
    int32_t score = 0;
    int16_t timeLeft = 0;
    int16_t lives = 0;
    int16_t level = 0;
    bool operator==(const RecordState&) const = default;
};

// The final state: checked by a playback to say whether the run reproduced.
struct RecordDigest {
    RecordState state;
    // The high-score entry the last finished game made; place 0: none.
    int16_t entryMode = 0;
    int16_t entryPlace = 0;
    std::string entryName;
    uint64_t pictureHash = 0;  // the last picture shown
    uint64_t waits = 0;        // waits in the whole recording
    bool endedByQuit = false;  // a quit request (window closed) ended it
    bool operator==(const RecordDigest&) const = default;
};

// One thing the game was handed, in the order it was handed.
struct RecordItem {
    enum class Kind : uint8_t {
        Wait,      // count waits returned reading, reading + step, ...
        Key,       // a key event, seen by the next wait (or by a flush, below)
        Flush,     // the next count keys were seen by a flush of typed keys, not a wait
        Check,     // the game's state at the end of the wait just before
        Focus,     // call number count (from 0) since the last wait that asks whether
                   // the focus was lost says yes
        ShowFrom,  // a playback for watching shows the game from wait count (from 0)
                   // on; the waits before it play unseen and at once
        Session,   // the board gave session token text, seen by the next wait
        Daily,     // from the next wait on, a daily game plays the level of day
                   // text built from seed count (the local seed, then the board's)
    };
    Kind kind = Kind::Wait;
    uint64_t reading = 0;  // Wait: nanoseconds on the game's clock
    uint64_t step = 0;
    uint64_t count = 0;    // Wait: how many; Flush: how many keys
    uint8_t scanCode = 0;  // Key: set-1 code 0..127
    bool down = false;
    char typed = 0;
    RecordState state;  // Check
    std::string text;   // Session: the token; Daily: the day, "YYYY-MM-DD"
};

// Everything a reader found. When the file is damaged part-way, items holds
// what came before the damage and damage says what and where.
struct Recording {
    RecordHeader header;
    std::vector<RecordItem> items;
    std::optional<RecordDigest> digest;
    std::string damage;  // "" when the whole file read cleanly
};

enum class RecordRead {
    Ok,       // all of it, digest included
    Damaged,  // header good, body damaged or cut short: items are the good prefix
    Refused,  // nothing playable: not a recording, another format, a bad header,
              // more than a real session holds
};

// Reads a whole file's bytes. On Refused, recording.damage says why.
RecordRead ReadRecording(const std::string& bytes, Recording& recording);

// --- Writing ------------------------------------------------------------------

// Builds the file as it goes: the items of the current piece gather in
// pending, and TakeChunk hands over whole, checksummed pieces for the caller
// to write, so whatever reached the disk before a crash reads as a good prefix.
struct RecordEncoder {
    std::string pending;       // items of the piece not yet taken
    uint64_t lastReading = 0;  // the previous wait's reading
    uint64_t lastStep = 0;     // the previous wait's step from the one before it, in us
    bool haveStep = false;
    std::string run;        // steps of waits not yet written
    uint64_t runCount = 0;  // how many
    uint64_t repeats = 0;   // waits with lastStep not yet written, after the run
    uint64_t waits = 0;
};

// The magic, the format version and the header piece.
std::string EncodeStart(const RecordHeader& header);
// A wait's reading, to the microsecond below: the clock a recorded game
// sees is read to whole microseconds.
void EncodeWait(RecordEncoder& encoder, uint64_t reading);
void EncodeKey(RecordEncoder& encoder, uint8_t scanCode, bool down, char typed);
// Says the next count keys were seen by a flush; encode them next.
void EncodeFlush(RecordEncoder& encoder, uint64_t count);
void EncodeCheck(RecordEncoder& encoder, const RecordState& state);
void EncodeFocus(RecordEncoder& encoder, uint64_t call);
// The wait (counted from 0) that a playback in a window shows the game from.
void EncodeShowFrom(RecordEncoder& encoder, uint64_t wait);
// What the board handed the game since the last wait; encode before that wait.
void EncodeSession(RecordEncoder& encoder, const std::string& token);
void EncodeDaily(RecordEncoder& encoder, const std::string& day, uint32_t seed);

// Whether text can be recorded as a session token (printable, no blanks,
// 1 to kRecordMaxText characters) and as a day ("YYYY-MM-DD").
bool GoodSessionToken(const std::string& text);
bool GoodDay(const std::string& text);
// The pending items as one piece ("" when there are none).
std::string TakeChunk(RecordEncoder& encoder);
// The pending items and the final digest: the last bytes of the file.
std::string EncodeEnd(RecordEncoder& encoder, RecordDigest digest);

// One piece as it goes into the file: tag, payload length, payload, checksum
// ('H' header, 'E' events, 'D' digest).
std::string EncodeChunk(uint8_t tag, const std::string& payload);
