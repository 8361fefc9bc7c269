// Recording a session and playing one back. Both sit on the input tap, the
// one place where the game's flow is handed clock readings and key events,
// so they work the same whatever back end runs the game.
//
// Recording writes a piece about every quarter of a second of play, each
// with one write(2): a game killed at any moment leaves a file that plays
// back to its last whole piece. Playback reads the whole file first (it is
// small) and refuses it before anything runs when its start is unusable.
#include "port/record_session.h"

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

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPieceNanos = 250000000;
// The files the game reads that decide how a session goes.
constexpr const char* kDataFiles[] = {"data/settings.ini", "data/scores.dat"};
constexpr uint8_t kEscape = 0x01;
// Some five hours of play in a window; a playback holds every wait in memory.
constexpr size_t kRecordMaxBytes = 8u << 20;
constexpr const char* kSessionPrefix = ".session";

GameSummary Summary() {
    GameSummary s;
    if (auto summarise = GameSummariser(); summarise != nullptr)
        summarise(s);
    return s;
}

RecordState StateOf(const GameSummary& s) {
    return {s.mode, s.score, s.timeLeft, s.lives, s.level};
}

RecordDigest DigestNow() {
    const GameSummary s = Summary();
    RecordDigest d;
    d.state = StateOf(s);
    d.entryMode = s.entryMode;
    d.entryPlace = s.entryPlace;
    d.entryName = s.entryName;
    d.pictureHash = HashShownPicture();
    d.endedByQuit = QuitDelivered();
    return d;
}

struct KeyEvent {
    uint8_t scanCode;
    bool down;
    char typed;
};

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
    size_t done = 0;
    while (recorder.fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(recorder.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "%s: recording stopped: %s\n", GivenName(recorder.path).c_str(),
                         std::strerror(n < 0 ? errno : EIO));
            close(recorder.fd);
            recorder.fd = -1;
            if (!recorder.keep)
                MarkRunFailed();
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// "One Screen" as it goes into a file name: "one-screen".
std::string FileWord(std::string text) {
    for (char& c : text)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        const bool whole = done == bytes.size() && fsync(fd) == 0;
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

// Records into fd (open on path), or into the file path names when fd is -1.
int StartRecording(const PlatformBackend& backend, const std::string& path, int fd = -1) {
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

// --- Playback ----------------------------------------------------------------

struct Player {
    std::string path;
    Recording recording;
    size_t item = 0;      // the next item to play
    uint64_t inItem = 0;  // waits of a wait item already played
    uint64_t played = 0;  // waits played
    uint64_t total = 0;   // waits in the recording
    uint64_t lastReading = 0;
    uint64_t pastEnd = 0;     // waits the game asked for after the last one
    uint64_t focusCalls = 0;  // questions about the focus since the last wait
    bool paced = false;       // at the recorded pace (a window)
    uint64_t paceStart = 0;   // the clock when the recording's start would have been
    bool paceStarted = false;
    uint64_t showFrom = 0;  // the waits before it play unseen and at once
    // Watching: Tab held plays kFastForward times as fast, P pauses. The pace
    // counts from an anchor moved at each change, so nothing jumps.
    bool fast = false;
    bool pausedByKey = false;
    bool appliedFast = false;  // what the pace counts with now
    bool appliedPaused = false;
    uint64_t anchorClock = 0;
    uint64_t anchorReading = 0;
    bool escape = false;
    bool anyKey = false;
    bool stopped = false;
    bool quitAsked = false;  // the playback itself asked the game to quit
    bool reported = false;
    std::string scratch;  // a folder of our own to remove at the end
};

Player player;

std::string Clock(uint64_t reading) {
    const uint64_t ms = (reading - player.recording.header.startReading) / 1000000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

void RemoveScratch() {
    if (player.scratch.empty())
        return;
    std::error_code ec;
    fs::current_path(fs::path(player.scratch).parent_path(), ec);
    fs::remove_all(player.scratch, ec);  // the artwork link, not what it leads to
    player.scratch.clear();
}

void ShowOutcome(const std::string& text);

[[noreturn]] void Diverged(const std::string& what) {
    player.reported = true;
    std::printf("diverged at wait %llu (%s): %s\n", static_cast<unsigned long long>(player.played),
                Clock(player.lastReading).c_str(), what.c_str());
    std::fflush(stdout);
    ShowOutcome("Diverged: " + what);
    RemoveScratch();
    PlatformExit(1);
}

// The first field of the state that differs from the recorded one, "" when none.
std::string Difference(const RecordState& now, const RecordState& then) {
    auto field = [](const char* name, int64_t a, int64_t b) {
        return a == b ? std::string()
                      : std::string(name) + " " + std::to_string(a) + ", recorded " +
                            std::to_string(b);
    };
    for (const std::string& d :
         {field("mode", now.mode, then.mode), field("score", now.score, then.score),
          field("time left", now.timeLeft, then.timeLeft), field("lives", now.lives, then.lives),
          field("level", now.level, then.level)}) {
        if (!d.empty())
            return d;
    }
    return "";
}

constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kPauseKey = 0x19;  // P
constexpr uint64_t kFastForward = 4;
constexpr uint64_t kPaceSlack = 2000000;  // 2 ms

uint64_t Speed() {
    return player.fast ? kFastForward : 1;
}

void ShowReplayMarker() {
    PortSetReplayMarker(player.pausedByKey ? "Replay: paused"
                        : player.fast      ? "Replay 4x"
                                           : "Replay");
}

// Where the pace counts from after a change of speed or a pause.
void Reanchor() {
    player.anchorClock = ClockNow();
    player.anchorReading = player.lastReading;
}

// The back end's own sleep, so that one whose flow must hand the browser
// its turn (the page) does so while a playback keeps its pace.
void PaceSleep(uint64_t nanos) {
    ActiveBackend().wait(ClockNow() + std::min<uint64_t>(nanos, 50000000));
}

void Pace(uint64_t reading) {
    for (;;) {
        KeysDrain();  // drops the keys pressed meanwhile, noting Esc, Tab and P
        if (player.escape)
            return;
        // Changed by a key, or by the page's buttons while the flow slept.
        if (player.appliedFast != player.fast || player.appliedPaused != player.pausedByKey) {
            player.appliedFast = player.fast;
            player.appliedPaused = player.pausedByKey;
            Reanchor();
            ShowReplayMarker();
            ActiveBackend().present();  // the marker shows the change at once
        }
        // A present right after the last one is skipped: while paused, keep
        // offering the picture so the marker's change is shown.
        if (player.pausedByKey && ActiveBackend().present != nullptr)
            ActiveBackend().present();
        const uint64_t now = ClockNow();
        const uint64_t target =
            player.anchorClock + (reading - std::min(reading, player.anchorReading)) / Speed();
        // Within a sleep's own lateness of the target is on time: the target
        // counts from the anchor, so what is not slept now is slept later.
        if (!player.pausedByKey && now + kPaceSlack >= target)
            return;
        PaceSleep(player.pausedByKey ? 50000000 : target - now);
    }
}

uint64_t PlayWait(void (*feed)(uint8_t, bool, char)) {
    const std::vector<RecordItem>& items = player.recording.items;
    if (player.escape && !player.stopped) {
        player.stopped = true;
        player.quitAsked = true;
        RequestQuit();
    }
    if (player.stopped)
        return player.lastReading;
    if (player.played == player.total) {
        // The recording ended with a quit, which the game answers without
        // waiting; anything else waits on where the recording has nothing.
        const bool quitAtEnd = !player.recording.digest || player.recording.digest->endedByQuit;
        if (!quitAtEnd || ++player.pastEnd > 1000)
            Diverged("the game went on past the end of the recording");
        return player.lastReading;
    }
    while (player.item < items.size() && items[player.item].kind == RecordItem::Kind::ShowFrom)
        ++player.item;
    while (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Key) {
        const RecordItem& k = items[player.item++];
        feed(k.scanCode, k.down, k.typed);
    }
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Flush)
        Diverged("the recorded game cleared its typed keys here, this one did not");
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Focus)
        Diverged("the recorded game took a lost focus here, this one did not");
    const RecordItem& w = items[player.item];
    const uint64_t reading = w.reading + player.inItem * w.step;
    if (++player.inItem == w.count) {
        player.inItem = 0;
        ++player.item;
        while (player.item < items.size() &&
               (items[player.item].kind == RecordItem::Kind::Check ||
                items[player.item].kind == RecordItem::Kind::ShowFrom)) {
            if (items[player.item].kind == RecordItem::Kind::ShowFrom) {
                ++player.item;
                continue;
            }
            VerdictNote(Summary());
            const std::string d = Difference(StateOf(Summary()), items[player.item].state);
            if (!d.empty())
                Diverged(d);
            ++player.item;
        }
    }
    ++player.played;
    player.focusCalls = 0;
    player.lastReading = reading;
    if (player.played == player.total &&
        (!player.recording.digest || player.recording.digest->endedByQuit)) {
        player.quitAsked = true;
        RequestQuit();  // as the window closed or the script ended, here
    }
    if (player.paced && player.played > player.showFrom) {
        // The recorded pace from the first wait shown on, whatever start-up took.
        if (!player.paceStarted) {
            player.paceStarted = true;
            player.anchorClock = ClockNow();
            player.anchorReading = reading;
            ShowReplayMarker();
        }
        Pace(reading);
        if (player.escape) {
            player.stopped = true;
            player.quitAsked = true;
            RequestQuit();
        }
    }
    return reading;
}

void PlayFlushed(void (*feed)(uint8_t, bool, char)) {
    const std::vector<RecordItem>& items = player.recording.items;
    if (player.stopped || player.item >= items.size() ||
        items[player.item].kind != RecordItem::Kind::Flush)
        return;
    const uint64_t count = items[player.item++].count;
    for (uint64_t k = 0; k < count && player.item < items.size(); ++k) {
        const RecordItem& key = items[player.item++];
        feed(key.scanCode, key.down, key.typed);
    }
}

bool PlayFocusPolled(bool) {
    const std::vector<RecordItem>& items = player.recording.items;
    const uint64_t call = player.focusCalls++;
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Focus &&
        items[player.item].count == call) {
        ++player.item;
        return true;
    }
    return false;
}

void PlayKeyDropped(uint8_t scanCode, bool down) {
    if (!player.paced)
        return;
    if (down)
        player.anyKey = true;
    if (scanCode == kEscape && down)
        player.escape = true;
    if (scanCode == kTab)
        player.fast = down;
    if (scanCode == kPauseKey && down)
        player.pausedByKey = !player.pausedByKey;
}

// The waits before the game a kept file is for are not shown.
bool PlayShown() {
    return !player.paced || player.played > player.showFrom;
}

// In a window the outcome stays on the picture a moment too, until a key.
void ShowOutcome(const std::string& text) {
    if (!player.paced || ActiveBackend().present == nullptr)
        return;
    PortSetReplayMarker("");
    PortShowMessage(text + " (any key closes)");
    const uint64_t until = ClockNow() + 5000000000ull;
    player.escape = false;
    player.anyKey = false;
    while (!player.anyKey && ClockNow() < until) {
        ActiveBackend().present();
        PaceSleep(50000000);
        KeysDrain();
    }
}

void FinishPlayback() {
    if (player.reported)
        return;
    player.reported = true;
    const RecordDigest now = DigestNow();
    const GameSummary summary = Summary();
    RemoveScratch();
    if (player.stopped) {
        std::printf("playback stopped at %s (Esc)\n", Clock(player.lastReading).c_str());
        std::fflush(stdout);
        return;
    }
    // A quit request from outside (SIGTERM, SIGINT): an orderly end, and
    // nothing verified.
    if (QuitDelivered() && !player.quitAsked) {
        std::printf("playback stopped at %s (asked to quit)\n", Clock(player.lastReading).c_str());
        std::fflush(stdout);
        PlatformExit(2);
    }
    const Recording& r = player.recording;
    if (!r.damage.empty() || !r.digest) {
        std::fflush(stdout);
        std::fprintf(stderr, "not verified: %s %s; played back up to there\n", player.path.c_str(),
                     r.damage.c_str());
        ShowOutcome("Not verified: the recording is cut short or damaged");
        PlatformExit(2);
    }
    if (player.played < player.total) {
        Diverged("the game ended before the recording (" + std::to_string(player.total) +
                 " waits)");
    }
    std::string d = Difference(now.state, r.digest->state);
    if (d.empty() &&
        (now.entryMode != r.digest->entryMode || now.entryPlace != r.digest->entryPlace ||
         now.entryName != r.digest->entryName)) {
        d = "high-score entry " + std::to_string(now.entryPlace) + " \"" + now.entryName +
            "\", recorded " + std::to_string(r.digest->entryPlace) + " \"" + r.digest->entryName +
            "\"";
    }
    if (d.empty() && now.pictureHash != r.digest->pictureHash)
        d = "the last picture differs";
    if (d.empty() && now.endedByQuit != r.digest->endedByQuit)
        d = now.endedByQuit ? "ended by a quit request, recorded ending by itself"
                            : "ended by itself, recorded ending by a quit request";
    if (!d.empty())
        Diverged("at the end: " + d);
    const std::string verdict =
        "verified: " +
        (summary.modeName.empty() ? std::to_string(now.state.mode) : summary.modeName) +
        ", score " + std::to_string(now.state.score);
    std::printf("%s\n", verdict.c_str());
    if (PlatformGetOptions().verdictJson) {
        VerdictNote(summary);
        std::printf("%s\n",
                    VerdictLine(r.header, player.lastReading - r.header.startReading, player.played)
                        .c_str());
    }
    std::fflush(stdout);
    ShowOutcome("V" + verdict.substr(1));
}

PlatformInputTap MakePlaybackTap() {
    PlatformInputTap tap;
    tap.replayWait = PlayWait;
    tap.flushed = PlayFlushed;
    tap.keyDropped = PlayKeyDropped;
    tap.focusPolled = PlayFocusPolled;
    tap.shown = PlayShown;
    return tap;
}

const PlatformInputTap playbackTap = MakePlaybackTap();

bool WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Makes dir a game folder that starts as the recording did: the recorded
// data files, and the artwork of the game folder we are in.
bool PrepareFolder(const fs::path& dir, const RecordHeader& header, std::string& error) {
    std::error_code ec;
    const fs::path game = fs::current_path(ec);
    fs::create_directories(dir / "data", ec);
    if (ec) {
        error = "cannot make " + (dir / "data").string() + ": " + ec.message();
        return false;
    }
    if (!fs::exists(fs::symlink_status(dir / "graphics", ec)) && fs::exists(game / "graphics")) {
        fs::create_directory_symlink(fs::canonical(game / "graphics", ec), dir / "graphics", ec);
        if (ec) {
            error = "cannot link the artwork into " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    for (const RecordedFile& f : header.files) {
        if (f.present) {
            if (!WriteFileBytes(dir / f.name, f.contents)) {
                error = "cannot write " + (dir / f.name).string();
                return false;
            }
        } else {
            fs::remove(dir / f.name, ec);
        }
    }
    fs::current_path(dir, ec);
    if (ec) {
        error = "cannot enter " + dir.string() + ": " + ec.message();
        return false;
    }
    return true;
}

int StartPlayback(const PlatformBackend& backend, const PlatformOptions& options) {
    const std::string& path = options.playbackPath;
    player.path = GivenName(path);  // what the messages call it
    std::string bytes;
    const FileError failure = ReadSmallFile(path, bytes, kRecordMaxBytes);
    if (failure != FileError::kNone) {
        std::fprintf(
            stderr, "%s: cannot read the recording (%s)\n", player.path.c_str(),
            failure == FileError::kTooLarge ? "larger than 8 MB" : FileErrorMessage(failure));
        return 2;
    }
    Recording& r = player.recording;
    if (ReadRecording(bytes, r) == RecordRead::Refused) {
        std::fprintf(stderr, "%s: %s\n", player.path.c_str(), r.damage.c_str());
        return 2;
    }
    if (r.header.programVersion != PLIMBO_VERSION) {
        std::fprintf(stderr, "%s: recorded by plimbo %s; this is plimbo %s\n", player.path.c_str(),
                     r.header.programVersion.c_str(), PLIMBO_VERSION);
        return 2;
    }
    for (const RecordItem& i : r.items) {
        if (i.kind == RecordItem::Kind::Wait)
            player.total += i.count;
        if (i.kind == RecordItem::Kind::ShowFrom)
            player.showFrom = i.count;
    }
    if (r.header.keyBindings.size() != kKeyActionCount) {
        std::fprintf(stderr, "%s: recorded with %zu key bindings; this program has %zu\n",
                     player.path.c_str(), r.header.keyBindings.size(), kKeyActionCount);
        return 2;
    }
    std::string error;
    fs::path dir = options.playbackDir;
    if (dir.empty()) {
        std::error_code ec;
        std::string tmp = (fs::temp_directory_path(ec) / "plimbo-playback-XXXXXX").string();
        if (mkdtemp(tmp.data()) == nullptr) {
            std::fprintf(stderr, "cannot make a folder to play back in: %s\n",
                         std::strerror(errno));
            return 2;
        }
        dir = fs::absolute(tmp, ec);
        player.scratch = dir.string();
    }
    if (!PrepareFolder(dir, r.header, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        RemoveScratch();
        return 2;
    }
    // Whatever the recorded game wrote (F12's screenshots too) goes to the
    // playback's folder, never to the player's.
    std::error_code ec;
    fs::create_directories(dir / "screenshots", ec);
    PortSetScreenshotFolder(fs::absolute(dir / "screenshots", ec).string());
    MutableOptions().seed = r.header.seed;
    // The keys and pause the recorded game had; and nothing a playback
    // changes (the window's size, say) is saved into the player's settings.
    PortConfig settings = PortSettings();
    for (size_t k = 0; k < kKeyActionCount; ++k)
        settings.keys[k] = static_cast<uint8_t>(r.header.keyBindings[k]);
    settings.pauseOnFocusLoss = r.header.pauseOnFocusLoss;
    PortStart(settings, "", options);
    player.paced = std::string(backend.name) != "headless";
    PlatformSetInputTap(&playbackTap);
    ClockHold(r.header.startReading);
    player.lastReading = r.header.startReading;
    PlatformAddExitHook(FinishPlayback);
    return 0;
}

}  // namespace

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

int StartRecordedGame(const PlatformBackend& backend) {
    const PlatformOptions& options = PlatformGetOptions();
    if (!options.playbackPath.empty())
        return StartPlayback(backend, options);
    if (!options.recordPath.empty())
        return StartRecording(backend, options.recordPath);
    // Headless runs are scripts, not players' games, unless they were given
    // a settings file of their own.
    const bool played = std::string(backend.name) != "headless" || !options.configPath.empty();
    if (played && PortSettings().keepReplays)
        StartKeeping(backend);
    // A board needs the recording of each game it is sent, kept or not.
    if (BoardInUse() && InputTap() == nullptr)
        StartRecording(backend, "");
    return 0;
}

void PlaybackSetControls(bool paused, bool fast) {
    player.pausedByKey = paused;
    player.fast = fast;
}
