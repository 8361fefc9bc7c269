// Recording: every quarter of a second of play a piece, each with one
// write(2), so that a game killed at any moment leaves a file that plays
// back to its last whole piece; --record, the recordings kept of players'
// games, and the one a score board is sent.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "port/board_client/board.h"
#include "port/record/game_news.h"
#include "port/record/record.h"
#include "port/record/record_format.h"
#include "port/record/record_session.h"
#include "port/record/record_verdict.h"
#include "port/settings/daily_level.h"
#include "port/settings/in_force.h"
#include "port/settings/option_paths.h"
#include "port/settings/options.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif
#include "port/record/record_session_internal.h"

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
    // The session's own file is a draft in replays/, removed at its end.
    bool keep = false;
    uint64_t startTime = 0;
    // Each completed game is kept (when it entered a table) or sent (to a
    // board) as a file of its own: the session's bytes up to the end of
    // that game, shown from its start.
    bool keepGames = false;
    std::string written;         // every byte of the session so far
    uint64_t gameStartWait = 0;  // waits before the current game began
    uint64_t gameStartTime = 0;  // and when, seconds since 1970
    bool keepFiles = false;      // in replays/ (keep_replays); else for a board only
    // A game was completed since the last wait: it is kept (and sent) at the
    // next, where the kept file ends, shown from completedShowFrom.
    bool completedDue = false;
    uint64_t completedShowFrom = 0;
    // The kept file of that game while it is written: begun as its name is
    // typed, so that a session cut before its kept file is whole leaves a
    // sign that its own file is the only copy.
    int keepFd = -1;
    std::string keepTemp;
    std::string keepBase;     // replays/<mode>-<score>-<date>
    bool dailyTaken = false;  // the local daily seed is recorded at the first wait
};

Recorder recorder;

// What CreateTemporaryBeside puts between a name and its random letters.
constexpr char kTemporaryMark[] = ".plimbo-tmp-";
// replays/.keep-<session's letters>-<final name>.plimbo-tmp-<letters>: a
// kept file being written.
constexpr char kKeepPrefix[] = ".keep-";

bool SameBytes(const std::string& path, const std::string& bytes) {
    std::string there;
    return ReadSmallFile(path, there, kRecordMaxBytes) == FileError::kNone && there == bytes;
}

void SyncFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Gives the whole, synced file temp its kept name, base.plimbo-replay or
// base-2, -3, ...: a new name (link(2) never replaces), or the one that
// already holds these bytes (a keep cut after its link). temp stays, but
// on a file system without hard links (FAT, the page's memory), where it
// is renamed to a name not taken.
bool LinkKept(const std::string& temp, const std::string& base, const std::string& bytes) {
    for (int n = 1; n < 100; ++n) {
        const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".plimbo-replay";
        if (link(temp.c_str(), path.c_str()) == 0) {
            SyncFolder("replays");
            return true;
        }
        const bool noLinks =
            errno == EPERM || errno == EMLINK || errno == ENOSYS || errno == EOPNOTSUPP;
        struct stat st {};
        if (noLinks && lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            if (rename(temp.c_str(), path.c_str()) != 0)
                return false;
            SyncFolder("replays");
            return true;
        }
        if (!noLinks && errno != EEXIST)
            return false;
        if (SameBytes(path, bytes))
            return true;
    }
    errno = EEXIST;
    return false;
}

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
std::string KeptName(int16_t gameMode, int32_t score) {
    const std::string mode = FileWord(gameMode == 1 ? "Classic" : "One Screen");
    const auto start = static_cast<time_t>(recorder.gameStartTime);
    std::tm local{};
    localtime_r(&start, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    return "replays/" + mode + "-" + std::to_string(score) + "-" + date;
}

// The 12 letters that name this session's own file, "" for a --record file.
std::string SessionId() {
    const std::string prefix = std::string("replays/") + kSessionPrefix + kTemporaryMark;
    return recorder.keep && recorder.path.rfind(prefix, 0) == 0
               ? recorder.path.substr(prefix.size())
               : std::string();
}

// The kept file of the game whose name was just typed is begun: a temporary beside
// its final name, locked while written, whose name says which session and
// which final name it is for, so that the next session can finish it or
// knows to keep the session's own file.
void BeginKeptFile(const GameSummary& s) {
    if (mkdir("replays", 0755) != 0 && errno != EEXIST)
        return;
    recorder.keepBase = KeptName(s.mode, s.score);
    const std::string base = recorder.keepBase.substr(std::string("replays/").size());
    const std::string id = SessionId();
    recorder.keepFd = CreateTemporaryBeside(
        std::string("replays/") + kKeepPrefix + (id.empty() ? "none" : id) + "-" + base,
        recorder.keepTemp);
}

// Writes the kept file whole, syncs it, and only then gives it its name:
// a kept file is whole or absent, whenever the program is killed.
void FinishKeptFile(const std::string& bytes) {
    const int fd = recorder.keepFd;
    recorder.keepFd = -1;
    if (fd < 0)
        return;
    if (!WriteAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0 ||
        !LinkKept(recorder.keepTemp, recorder.keepBase, bytes)) {
        std::fprintf(stderr, "%s.plimbo-replay: the recording was not kept: %s\n",
                     recorder.keepBase.c_str(), std::strerror(errno));
    }
    unlink(recorder.keepTemp.c_str());
    close(fd);
}

// Kept in replays/ when the player keeps recordings and the game entered a
// table, and sent to a board in use whatever its place: the board ranks
// the last completed game of what it is sent.
void KeepBytes(const std::string& bytes) {
    FinishKeptFile(bytes);
    if (BoardInUse())
        BoardRunRecorded(bytes);
}

// The game completed just before ends the kept file here: a playback stops
// where the session went on, as if the window had been closed there.
void KeepGame(bool endedByQuit) {
    if (!recorder.completedDue)
        return;
    recorder.completedDue = false;
    RecordEncoder end = recorder.encoder;
    EncodeShowFrom(end, recorder.completedShowFrom);
    KeepBytes(recorder.written + EncodeEnd(end, DigestNow(endedByQuit)));
}

// What the board handed the game since the last wait, recorded before it.
void RecordBoardArrivals() {
    const PlatformOptions& options = PlatformGetOptions();
    if (!recorder.dailyTaken) {
        recorder.dailyTaken = true;
        if (options.daily && options.seed && GoodDay(options.dailyDay)) {
            EncodeDaily(recorder.encoder, options.dailyDay, *options.seed);
            SetDailyLevel(options.dailyDay, *options.seed);
        }
    }
    const BoardArrivals arrived = TakeBoardArrivals();
    if (arrived.haveSession && GoodSessionToken(arrived.session))
        EncodeSession(recorder.encoder, arrived.session);
    // Only a daily session plays the board's daily level.
    if (arrived.haveDaily && options.daily && GoodDay(arrived.day)) {
        EncodeDaily(recorder.encoder, arrived.day, arrived.dailySeed);
        SetDailyLevel(arrived.day, arrived.dailySeed);
    }
}

void RecordPendingKeys() {
    for (const KeyEvent& k : recorder.keys)
        EncodeKey(recorder.encoder, k.scanCode, k.down, k.typed);
    recorder.keys.clear();
}

void RecordWaitEnded(uint64_t reading) {
    recorder.focusCalls = 0;
    RecordPendingKeys();
    RecordBoardArrivals();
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
    }
    // The playback of the kept file ends here with a quit request.
    KeepGame(true);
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
    // A game completed since the last wait (the window closed on its
    // table) is kept with the session's own end.
    const bool keepLast = recorder.completedDue;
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
        EncodeShowFrom(end, recorder.completedShowFrom);
        KeepBytes(written + EncodeEnd(end, digest));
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

// A file of replays/ that no running session holds locked, open (locked by
// us) for reading; -1 when it is somebody's or not a plain file.
int OpenStale(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// replays/interrupted-<date>.plimbo-replay for a session's own file that
// is the only copy of a game it was keeping: a name of its own (or the
// one that already holds it, when a sweep was cut after its link), then the
// session's name is removed.
void KeepInterrupted(const fs::path& path) {
    const int fd = OpenStale(path);
    if (fd < 0)
        return;
    struct stat st {};
    std::string bytes;
    if (fstat(fd, &st) == 0 &&
        ReadSmallFile(path.string(), bytes, kRecordMaxBytes) == FileError::kNone) {
        const time_t when = st.st_mtime;
        std::tm local{};
        localtime_r(&when, &local);
        char date[32];
        std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
        if (LinkKept(path.string(), std::string("replays/interrupted-") + date, bytes))
            unlink(path.c_str());
    }
    close(fd);
}

// What sessions whose program died left behind, unlocked. A kept file cut
// while being written is given its name when it is whole (it was synced:
// only its name was missing); when it is not, its session's own file is
// the only copy of that game and is kept under a name of its own before
// the cut file goes. Then the other sessions' own files are removed. Each
// step leaves what the next needs, so a sweep cut short by a kill is done
// again by the next one.
void SweepStaleSessions() {
    std::error_code ec;
    const std::string sessionStart = std::string(kSessionPrefix) + kTemporaryMark;
    for (const fs::directory_entry& e : fs::directory_iterator("replays", ec)) {
        const std::string name = e.path().filename().string();
        const size_t mark = name.rfind(kTemporaryMark);
        if (name.rfind(kKeepPrefix, 0) != 0 || mark == std::string::npos)
            continue;
        const int fd = OpenStale(e.path());
        if (fd < 0)
            continue;
        // .keep-<id>-<final name>.plimbo-tmp-<letters>
        const size_t at = sizeof kKeepPrefix - 1;
        const std::string rest = name.substr(at, mark - at);
        const size_t dash = rest.find('-');
        std::string bytes;
        Recording r;
        const bool named = dash != std::string::npos;
        const bool whole =
            named && ReadSmallFile(e.path().string(), bytes, kRecordMaxBytes) == FileError::kNone &&
            ReadRecording(bytes, r) == RecordRead::Ok;
        bool done = !named;
        if (whole) {
            done = LinkKept(e.path().string(), "replays/" + rest.substr(dash + 1), bytes);
        } else if (named) {
            const fs::path session = fs::path("replays") / (sessionStart + rest.substr(0, dash));
            KeepInterrupted(session);
            done = !fs::exists(fs::symlink_status(session, ec));
        }
        if (done)
            unlink(e.path().c_str());
        close(fd);
    }
    for (const fs::directory_entry& e : fs::directory_iterator("replays", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kSessionPrefix, 0) != 0)
            continue;
        // A session with a cut kept file still beside it is that game's copy.
        const std::string id =
            name.rfind(sessionStart, 0) == 0 ? name.substr(sessionStart.size()) : std::string();
        bool cutKeep = false;
        for (const fs::directory_entry& k : fs::directory_iterator("replays", ec)) {
            const std::string keep = k.path().filename().string();
            cutKeep = cutKeep || (!id.empty() && keep.rfind(kKeepPrefix + id + "-", 0) == 0);
        }
        if (cutKeep)
            continue;
        const int fd = OpenStale(e.path());
        if (fd < 0)
            continue;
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
    SweepStaleSessions();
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

void RecordGameStarting() {
    recorder.gameStartWait = recorder.encoder.waits;
    recorder.gameStartTime = static_cast<uint64_t>(std::time(nullptr));
    const DailyLevel daily = DailyGame();
    VerdictGameStarting(PlatformNanos(), PlatformGetOptions().seed.value_or(0), daily.have,
                        daily.seed);
}

void RecordGameEntersTable() {
    // (A session longer than a playback reads keeps nothing more.)
    if (InputTap() == &recordingTap && recorder.keepFiles && recorder.keepGames &&
        recorder.keepFd < 0)
        BeginKeptFile(Summary());
}

void RecordGameCompleted() {
    const GameSummary s = Summary();
    VerdictGameCompleted(s, PlatformNanos());
    if (InputTap() != &recordingTap)
        return;
    // Another copy of the game took the place meanwhile: nothing to keep.
    if (s.entryPlace <= 0 && recorder.keepFd >= 0) {
        unlink(recorder.keepTemp.c_str());
        close(recorder.keepFd);
        recorder.keepFd = -1;
    }
    // A second completion before a wait cannot happen; the first stands.
    if (!recorder.keepGames || recorder.completedDue)
        return;
    recorder.completedDue = true;
    recorder.completedShowFrom = recorder.gameStartWait;
}

std::string RecordedGameTitle() {
    const GameSummary s = Summary();
    if (s.modeName != "Classic" && s.modeName != "One Screen")
        return "";
    return FileWord(s.modeName) + "-" + std::to_string(s.score);
}
