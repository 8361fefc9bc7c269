// Recording: every quarter of a second of play a piece, each with one
// write(2), so that a game killed at any moment leaves a file that plays
// back to its last whole piece; --record, the recordings kept of players'
// games, and the one a score board is sent.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/atomic_file.h"
#include "machine/clock.h"
#include "machine/exit.h"
#include "machine/files.h"
#include "machine/hooks.h"
#include "machine/keys.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/board.h"
#include "port/contract.h"
#include "port/option_paths.h"
#include "port/options.h"
#include "port/port.h"
#include "port/record.h"
#include "port/record_format.h"
#include "port/record_verdict.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif
#include "port/record_session_internal.h"

namespace fs = std::filesystem;

namespace record_session {
namespace {

// --- Recording ---------------------------------------------------------------

struct Recorder {
    std::string path;
    int fd = -1;
    RecordEncoder encoder;
    std::vector<KeyEvent> keys;  // seen since the last wait ended
    uint64_t focusCalls = 0;     // questions about the focus since then
    uint64_t pieceStart = 0;
    bool pieceStarted = false;
    bool finished = false;
    // Kept only when a game of the session enters a table (replays/).
    bool keep = false;
    uint64_t startTime = 0;
    // Each game that enters a table is kept as a file of its own: the
    // session's bytes up to the end of that game, shown from its start.
    bool keepGames = false;
    std::string written;         // every byte of the session so far
    uint64_t gameStartWait = 0;  // waits before the current game began
    uint64_t gameStartTime = 0;  // and when, seconds since 1970
    GameSummary lastKept;        // the entry last kept, so each is kept once
    bool keepFiles = false;      // in replays/ (keep_replays); else for a board only
    // A board ranks a session by its best entry: only a game that beats the
    // runs already sent is a new run.
    bool sentAny = false;
    int32_t sentBest = 0;
};

Recorder recorder;

// A write that fails (a full disk) ends the recording, not the game; a
// recording asked for by --record then ends the program with status 1.
void WriteOut(const std::string& bytes) {
    if (recorder.keepGames) {
        if (recorder.written.size() + bytes.size() > kRecordMaxBytes) {
            recorder.keepGames = false;  // longer than a playback reads
            recorder.written.clear();
        } else {
            recorder.written += bytes;
        }
    }
    if (recorder.fd >= 0 && !WriteAll(recorder.fd, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s: recording stopped: %s\n", GivenName(recorder.path).c_str(),
                     std::strerror(errno));
        close(recorder.fd);
        recorder.fd = -1;
        if (!recorder.keep)
            MarkRunFailed();
        return;
    }
}

}  // namespace

// "One Screen" as it goes into a file name: "one-screen".
std::string FileWord(std::string text) {
    for (char& c : text)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// replays/<mode>-<score>-<date>.plimbo-replay, the date the game began.
std::string KeptName(const GameSummary& entry) {
    const std::string mode = FileWord(entry.entryMode == 1 ? "Classic" : "One Screen");
    const auto start = static_cast<time_t>(recorder.gameStartTime);
    std::tm local{};
    localtime_r(&start, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    return "replays/" + mode + "-" + std::to_string(entry.entryScore) + "-" + date;
}

bool SameEntry(const GameSummary& a, const GameSummary& b) {
    return a.entryMode == b.entryMode && a.entryPlace == b.entryPlace &&
           a.entryName == b.entryName && a.entryScore == b.entryScore;
}

// A new file, never over another: name, name-2, ... created exclusively.
void WriteNewFile(const std::string& name, const std::string& bytes) {
    if (mkdir("replays", 0755) != 0 && errno != EEXIST)
        return;
    for (int n = 1; n < 100; ++n) {
        const std::string path = name + (n == 1 ? "" : "-" + std::to_string(n)) + ".plimbo-replay";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return;
        }
        const bool whole = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
        close(fd);
        if (!whole) {
            std::fprintf(stderr, "%s: the recording was not kept\n", path.c_str());
            unlink(path.c_str());
        }
        return;
    }
}

// Kept in replays/ when the player keeps recordings, and sent to a board in
// use when it is the session's best so far.
void KeepBytes(const GameSummary& s, const std::string& bytes) {
    if (recorder.keepFiles)
        WriteNewFile(KeptName(s), bytes);
    if (BoardInUse() && (!recorder.sentAny || s.entryScore > recorder.sentBest)) {
        recorder.sentAny = true;
        recorder.sentBest = s.entryScore;
        BoardRunRecorded(bytes);
    }
}

// The game that just made entry s ends the kept file here: a playback stops
// where the session went on, as if the window had been closed there.
void KeepGame(const GameSummary& s, bool endedByQuit) {
    if (!recorder.keepGames || s.entryPlace <= 0 || SameEntry(s, recorder.lastKept))
        return;
    recorder.lastKept = s;
    RecordEncoder end = recorder.encoder;
    EncodeShowFrom(end, recorder.gameStartWait);
    RecordDigest d;
    d.state = StateOf(s);
    d.entryMode = s.entryMode;
    d.entryPlace = s.entryPlace;
    d.entryName = s.entryName;
    d.pictureHash = HashShownPicture();
    d.endedByQuit = endedByQuit;
    KeepBytes(s, recorder.written + EncodeEnd(end, d));
}

void RecordPendingKeys() {
    for (const KeyEvent& k : recorder.keys)
        EncodeKey(recorder.encoder, k.scanCode, k.down, k.typed);
    recorder.keys.clear();
}

void RecordWaitEnded(uint64_t reading) {
    recorder.focusCalls = 0;
    RecordPendingKeys();
    EncodeWait(recorder.encoder, reading);
    if (!recorder.pieceStarted) {
        recorder.pieceStarted = true;
        recorder.pieceStart = reading;
    }
    if (reading - recorder.pieceStart >= kPieceNanos) {
        const GameSummary s = Summary();
        EncodeCheck(recorder.encoder, StateOf(s));
        WriteOut(TakeChunk(recorder.encoder));
        recorder.pieceStart = reading;
        // The playback of the kept file ends here with a quit request.
        KeepGame(s, true);
    }
}

void RecordKeySeen(uint8_t scanCode, bool down, char typed) {
    recorder.keys.push_back({scanCode, down, typed});
}

// Keys seen since the last wait were seen by this flush, not by a wait.
void RecordFlushed(void (*)(uint8_t, bool, char)) {
    if (recorder.keys.empty())
        return;
    EncodeFlush(recorder.encoder, recorder.keys.size());
    RecordPendingKeys();
}

bool RecordFocusPolled(bool lost) {
    const uint64_t call = recorder.focusCalls++;
    if (lost)
        EncodeFocus(recorder.encoder, call);
    return lost;
}

void FinishRecording() {
    if (recorder.finished)
        return;
    recorder.finished = true;
    RecordPendingKeys();
    // A game that entered a table since the last piece (the window closed
    // on its table) is kept with the session's own end.
    const GameSummary s = Summary();
    const bool keepLast =
        recorder.keepGames && s.entryPlace > 0 && !SameEntry(s, recorder.lastKept);
    const RecordEncoder beforeEnd = recorder.encoder;
    const std::string written = recorder.written;
    const RecordDigest digest = DigestNow();
    WriteOut(EncodeEnd(recorder.encoder, digest));
    if (recorder.fd >= 0) {
        fsync(recorder.fd);
        close(recorder.fd);
        recorder.fd = -1;
    }
    if (keepLast) {
        RecordEncoder end = beforeEnd;
        EncodeShowFrom(end, recorder.gameStartWait);
        KeepBytes(s, written + EncodeEnd(end, digest));
    }
    // The session's own file was only ever a draft of the kept ones.
    if (recorder.keep)
        unlink(recorder.path.c_str());
}

PlatformInputTap MakeRecordingTap() {
    PlatformInputTap tap;
    tap.waitEnded = RecordWaitEnded;
    tap.keySeen = RecordKeySeen;
    tap.flushed = RecordFlushed;
    tap.focusPolled = RecordFocusPolled;
    return tap;
}

const PlatformInputTap recordingTap = MakeRecordingTap();

// Opens the file --record names: a regular file or a new name, never
// blocking (a FIFO with no reader would block the open for ever).
int OpenRecordFile(const std::string& path, std::string& why) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return -1;
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Records into fd (open on path), or into the file path names when fd is -1.
int StartRecording(const PlatformBackend& backend, const std::string& path, int fd) {
    PlatformOptions& options = MutableOptions();
    RecordHeader header;
    header.programVersion = PLIMBO_VERSION;
    header.startTime = static_cast<uint64_t>(std::time(nullptr));
    recorder.startTime = header.startTime;
    // Fixed now, so the recording knows the seed the game will use.
    if (!options.seed)
        options.seed = static_cast<uint32_t>(header.startTime);
    header.seed = *options.seed;
    header.backend = backend.name;
    const PortConfig& settings = PortSettings();
    header.keyBindings.assign(settings.keys.begin(), settings.keys.end());
    header.pauseOnFocusLoss = settings.pauseOnFocusLoss;
    for (const char* name : kDataFiles) {
        RecordedFile f;
        f.name = name;
        f.present = ReadSmallFile(name, f.contents, kRecordMaxFile) == FileError::kNone;
        if (!f.present)
            f.contents.clear();
        header.files.push_back(f);
    }
    recorder.path = path;
    recorder.gameStartTime = header.startTime;
    // Headless runs are scripts, not players' games, unless they were given
    // a settings file of their own.
    const bool played = std::string(backend.name) != "headless" || !options.configPath.empty();
    recorder.keepFiles = played && settings.keepReplays;
    recorder.keepGames = recorder.keepFiles || BoardInUse();
    std::string why;
    // No path: in memory only, for a board.
    recorder.fd = fd >= 0 ? fd : path.empty() ? -1 : OpenRecordFile(path, why);
    if (recorder.fd < 0 && !path.empty()) {
        std::fprintf(stderr, "%s: cannot write the recording: %s\n", GivenName(path).c_str(),
                     why.c_str());
        return 2;
    }
    PlatformSetInputTap(&recordingTap);
    header.startReading = PlatformNanos();
    WriteOut(EncodeStart(header));
    PlatformAddExitHook(FinishRecording);
    return 0;
}

namespace {

// Sessions whose program died leave their file behind, unlocked.
void RemoveStaleSessions() {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("replays", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kSessionPrefix, 0) != 0)
            continue;
        const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(e.path().c_str());
        close(fd);
    }
}

}  // namespace

// Records every session into replays/, kept at the end only when one of its
// games entered a table. Nothing stops the game when that cannot be done.
void StartKeeping(const PlatformBackend& backend) {
    if (mkdir("replays", 0755) != 0 && errno != EEXIST)
        return;
    RemoveStaleSessions();
    // A name of its own, made new and locked while the session runs (what
    // tells a live session from a stale one): two copies, even in two PID
    // namespaces, never share one.
    std::string path;
    const int fd = CreateTemporaryBeside("replays/" + std::string(kSessionPrefix), path);
    if (fd < 0)
        return;
    recorder.keep = true;
    if (StartRecording(backend, path, fd) != 0)
        recorder.keep = false;
}

}  // namespace record_session

using namespace record_session;

void PlatformGameStarting() {
    recorder.gameStartWait = recorder.encoder.waits;
    recorder.gameStartTime = static_cast<uint64_t>(std::time(nullptr));
}

std::string RecordedGameTitle() {
    const GameSummary s = Summary();
    if (s.modeName != "Classic" && s.modeName != "One Screen")
        return "";
    return FileWord(s.modeName) + "-" + std::to_string(s.score);
}
