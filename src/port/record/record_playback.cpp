// Playback: the whole file is read first (it is small) and refused before
// anything runs when its start is unusable; then its waits and keys are fed
// to the game through the input tap, paced as they were played.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/clock.h"
#include "machine/exit.h"
#include "machine/files.h"
#include "machine/hooks.h"
#include "machine/keys.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/overlay/over_picture.h"
#include "port/overlay/screenshots.h"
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
    uint64_t pictures = 0;  // screenshot key presses played
    std::string scratch;    // a folder of our own to remove at the end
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
    PlatformExit(kPlaybackDiverged);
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

// Each press of the screenshot key writes a picture into the playback's
// folder: a recording of nothing but presses would fill a disk and take a
// verifier's whole budget. No game needs more than this many.
constexpr uint64_t kMostPictures = 100;

// A recorded key to the game, counting the pictures it will take.
void Feed(void (*feed)(uint8_t, bool, char), const RecordItem& k) {
    if (k.down && k.scanCode == PortKey(KeyAction::Screenshot) &&
        ++player.pictures > kMostPictures) {
        player.reported = true;
        std::fflush(stdout);
        std::fprintf(stderr,
                     "not verified: %s takes more than %llu screenshots; played back up to %s\n",
                     player.path.c_str(), static_cast<unsigned long long>(kMostPictures),
                     Clock(player.lastReading).c_str());
        ShowOutcome("Not verified: too many screenshots");
        RemoveScratch();
        PlatformExit(kPlaybackRefused);
    }
    feed(k.scanCode, k.down, k.typed);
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
    // The keys this wait's drain saw, and what the board handed the recorded
    // game, taken at this wait as then.
    const std::string* session = nullptr;
    for (; player.item < items.size(); ++player.item) {
        const RecordItem& i = items[player.item];
        if (i.kind == RecordItem::Kind::Key) {
            VerdictKey(i.scanCode, i.down, i.typed);
            Feed(feed, i);
        } else if (i.kind == RecordItem::Kind::Session) {
            session = &i.text;
        } else if (i.kind == RecordItem::Kind::Daily) {
            SetDailyLevel(i.text, static_cast<uint32_t>(i.count));
        } else if (i.kind != RecordItem::Kind::ShowFrom) {
            break;
        }
    }
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Flush)
        Diverged("the recorded game cleared its typed keys here, this one did not");
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Focus)
        Diverged("the recorded game took a lost focus here, this one did not");
    // Nothing else comes before a wait in a file a game wrote.
    if (player.item >= items.size() || items[player.item].kind != RecordItem::Kind::Wait)
        Diverged("the recording has no wait where the game waited");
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
            const std::string d = Difference(StateOf(Summary()), items[player.item].state);
            if (!d.empty())
                Diverged(d);
            ++player.item;
        }
    }
    ++player.played;
    player.focusCalls = 0;
    player.lastReading = reading;
    if (session != nullptr)
        VerdictSession(*session, reading);
    VerdictWait(reading);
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
    // The game's name entry begins: what is typed there is not the game.
    VerdictNameEntry();
    const std::vector<RecordItem>& items = player.recording.items;
    if (player.stopped || player.item >= items.size() ||
        items[player.item].kind != RecordItem::Kind::Flush)
        return;
    const uint64_t count = items[player.item++].count;
    for (uint64_t k = 0; k < count && player.item < items.size(); ++k) {
        Feed(feed, items[player.item++]);
    }
}

bool PlayFocusPolled(bool) {
    const std::vector<RecordItem>& items = player.recording.items;
    const uint64_t call = player.focusCalls++;
    if (player.item < items.size() && items[player.item].kind == RecordItem::Kind::Focus &&
        items[player.item].count == call) {
        ++player.item;
        VerdictFocus(call);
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

// In a window the outcome stays on the picture too, until a key (or the
// window is closed, or the program is asked to end): it says so, and a
// player who looked away for a moment must not miss it.
void ShowOutcome(const std::string& text) {
    if (!player.paced || ActiveBackend().present == nullptr)
        return;
    PortSetReplayMarker("");
    // The page's watcher closes a replay with the page's own buttons, which
    // it keeps from the game: there the outcome goes by itself.
    const std::string backend = ActiveBackend().name;
    const bool inPage = backend == "page" || backend == "scripted page";
    if (inPage) {
        PortShowMessage(text + " (any key closes)");
    } else {
        PortShowLastingMessage(text + " (any key closes)");
    }
    const uint64_t until = inPage ? ClockNow() + 5000000000ull : UINT64_MAX;
    player.escape = false;
    player.anyKey = false;
    const uint64_t quits = QuitRequests();
    while (!player.anyKey && QuitRequests() == quits && ClockNow() < until) {
        ActiveBackend().present();
        PaceSleep(50000000);
        KeysDrain();
    }
}

void FinishPlayback() {
    if (player.reported)
        return;
    player.reported = true;
    // The fatal path (a file of the game folder missing, say): the game did
    // not go another way, it could not go on, and its own message says why.
    if (EndingStatus() > kPlaybackRefused) {
        RemoveScratch();
        return;
    }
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
        PlatformExit(kPlaybackRefused);
    }
    const Recording& r = player.recording;
    if (!r.damage.empty() || !r.digest) {
        std::fflush(stdout);
        std::fprintf(stderr, "not verified: %s %s; played back up to there\n", player.path.c_str(),
                     r.damage.c_str());
        ShowOutcome("Not verified: the recording is cut short or damaged");
        PlatformExit(kPlaybackRefused);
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

}  // namespace

int StartPlayback(const PlatformBackend& backend, const PlatformOptions& options) {
    const std::string& path = options.playbackPath;
    player.path = GivenName(path);  // what the messages call it
    std::string bytes;
    const FileError failure = ReadSmallFile(path, bytes, kRecordMaxBytes);
    if (failure != FileError::kNone) {
        std::fprintf(
            stderr, "%s: cannot read the recording (%s)\n", player.path.c_str(),
            failure == FileError::kTooLarge ? TooLargeWords().c_str() : FileErrorMessage(failure));
        return kPlaybackRefused;
    }
    Recording& r = player.recording;
    if (ReadRecording(bytes, r) == RecordRead::Refused) {
        std::fprintf(stderr, "%s: %s\n", player.path.c_str(), r.damage.c_str());
        return kPlaybackRefused;
    }
    if (r.header.programVersion != PLIMBO_VERSION) {
        std::fprintf(stderr, "%s: recorded by plimbo %s; this is plimbo %s\n", player.path.c_str(),
                     r.header.programVersion.c_str(), PLIMBO_VERSION);
        return kPlaybackRefused;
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
        return kPlaybackRefused;
    }
    std::string error;
    fs::path dir = options.playbackDir;
    if (dir.empty()) {
        std::error_code ec;
        std::string tmp = (fs::temp_directory_path(ec) / "plimbo-playback-XXXXXX").string();
        if (mkdtemp(tmp.data()) == nullptr) {
            std::fprintf(stderr, "cannot make a folder to play back in: %s\n",
                         std::strerror(errno));
            return kPlaybackRefused;
        }
        dir = fs::absolute(tmp, ec);
        player.scratch = dir.string();
        // Removed at the end: what the game saves there need not reach the disk.
        SetScratchFiles(true);
    }
    if (!PrepareFolder(dir, r.header, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        RemoveScratch();
        return kPlaybackRefused;
    }
    // Whatever the recorded game wrote (F12's screenshots too) goes to the
    // playback's folder, never to the player's. The folder is made by the
    // first screenshot, as most playbacks take none.
    std::error_code ec;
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

}  // namespace record_session

using namespace record_session;

void PlaybackSetControls(bool paused, bool fast) {
    player.pausedByKey = paused;
    player.fast = fast;
}
