// The browser back end. A page has one thread, so the game's flow runs on it
// and every wait gives the browser its turn: the wait sleeps with Asyncify
// (the stack is put aside until the timer fires) and key, focus and gamepad
// events arrive in between through the callbacks below, which only queue key
// events and never wait. The flow wakes only for the ticks the game acts on,
// for a picture to show (at most one a display frame, and only when
// something was drawn or changed over it) and for events: as the desktop's
// window, the page adds no wake of its own.
//
// With a script the run is the headless one on the virtual clock (each wait
// is exactly 1 ms of game time), drawn into the page: the same seed and
// script give the same pictures as the native headless run. The flow still
// gives the page a turn every few milliseconds of real time.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/services.h"
#include "backends/web/web_audio.h"
#include "backends/web/web_input.h"

// What the page's JavaScript does for the back end (web_library.js).
extern "C" {
void plimbo_web_started(int scripted);
// 1 when the browser's storage held no scores before this visit.
int plimbo_web_new_player();
void plimbo_web_draw(const uint8_t* rgba, int width, int height);
void plimbo_web_screenshot(const char* path);
void plimbo_web_saved(const char* path);
void plimbo_web_ended(int status, const char* message, const char* detail);
void plimbo_web_recorded(const char* title);
void plimbo_web_paused(int paused);
void plimbo_web_typing(int on);
// Asyncify: the stack waits, the page runs, for at least ms (0: one turn of
// the page; below 0: until woken) or until plimbo_web_wake. Timers keep whole
// milliseconds, rounded up; exact: to the clock's own step, for a reading of
// the fine clock that must be met closely.
void plimbo_web_sleep(double ms, int exact);
void plimbo_web_wake();
// The page starts listening for gamepads (web_library.js says when).
void plimbo_web_pads_start();
}

// clang-format off
// How many of the page's key events the game has had at least one look at
// (window.plimbo.keysSeen): a test waits on it rather than guessing how long
// a press must be held for the game's poll to see it.
EM_JS(void, plimbo_web_keys_seen, (double count), {
    if (Module.plimboKeysSeen) Module.plimboKeysSeen(count);
});
// clang-format on

namespace {

constexpr uint64_t kMs = 1000000;
constexpr double kFrameMs = 16.0;      // about one display frame between pictures
constexpr double kScriptSliceMs = 12;  // game work between two turns of the page
// Showing a picture takes about a millisecond: none is shown this close
// before a reading of the fine clock the game counts from.
constexpr double kReadingNearMs = 2;

struct Frame {
    std::vector<uint32_t> captured;
    std::vector<uint32_t> shown;
    std::vector<uint32_t> rgba;
    int width = 0;
    int height = 0;
    double lastMs = -1e9;   // real time of the last conversion
    uint64_t changes = 0;   // PageChanges() at the last conversion
    uint64_t inputs = 0;    // input events up to the last conversion
    uint64_t overlay = 0;   // PortOverlayVersion() at the last conversion
    uint64_t lookedAt = 0;  // PlatformNanos() at the last conversion
    bool full = false;      // the view then
};

uint64_t inputs = 0;  // input events so far (they may change what is drawn over)
// Pads the browser has reported connected and not yet gone: while there are
// any they are polled, once a display frame.
int padsConnected = 0;
double lastPadPollMs = -1e9;
// The last wait was for a fine-clock reading: the game looks at the clock
// first, and the picture waits for the next wait.
bool metReading = false;

Frame frame;
bool scripted = false;
Script script;
size_t nextAction = 0;
uint64_t scriptStart = 0;
double lastTurnMs = 0;
// Key events queued when the last sleep ended: the wait that followed handed
// them all to the game (but a release held back for the next wait).
uint64_t postedAtWake = 0;
uint64_t seenReported = 0;

// A wait begins, so the game has polled what the last wait delivered.
void ReportKeysSeen() {
    if (KeysHeldBack() || postedAtWake == seenReported)
        return;
    seenReported = postedAtWake;
    plimbo_web_keys_seen(static_cast<double>(seenReported));
}

// Converts the page on display and draws it when it changed (always when
// forced: a screenshot wants the canvas to hold exactly this picture).
void Show(bool force) {
    frame.lastMs = emscripten_get_now();
    frame.changes = PageChanges();
    frame.inputs = inputs;
    frame.overlay = PortOverlayVersion();
    frame.lookedAt = PlatformNanos();
    frame.full = PortSettings().viewFull;
    int width = 0;
    int height = 0;
    CaptureDisplay(frame.full, frame.captured, width, height);
    PortDrawOverlay(frame.captured, width, height);
    if (!force && width == frame.width && height == frame.height && frame.captured == frame.shown) {
        return;
    }
    frame.shown.swap(frame.captured);
    frame.width = width;
    frame.height = height;
    // ARGB words to the canvas's bytes (red, green, blue, alpha), a word at
    // a time: WebAssembly is little-endian, so those bytes are the word
    // 0xAABBGGRR.
    frame.rgba.resize(frame.shown.size());
    for (size_t i = 0; i < frame.shown.size(); ++i) {
        const uint32_t p = frame.shown[i];
        frame.rgba[i] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    plimbo_web_draw(reinterpret_cast<const uint8_t*>(frame.rgba.data()), width, height);
    StatsAddFrame();
}

// --- Input callbacks (the browser's turn; they queue and return) ----------

// An event came: the flow wakes for it now, however long it meant to sleep.
void Woken() {
    ++inputs;
    plimbo_web_wake();
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
    int slot = 0;
    const uint8_t code = WebKeyCode(e->code, &slot);
    const bool enter = code == 0x1C;
    // F11 and Alt+Enter toggle fullscreen (the page does that); the game
    // never sees them, as on the desktop.
    if (code == 0x57 || (enter && e->altKey))
        return EM_TRUE;
    if (code == 0)
        return EM_FALSE;
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
        WebPress(WebSourceKind::Key, 0, slot, code, WebTypedCharacter(e->key));
    } else {
        WebRelease(WebSourceKind::Key, 0, slot);
    }
    Woken();
    // The page takes the keys it plays with, so that they neither scroll it
    // nor press a focused button; everything else keeps its browser meaning.
    switch (code) {
        case 0x48:  // arrows
        case 0x50:
        case 0x4B:
        case 0x4D:
        case 0x39:  // Space
        case 0x1C:  // Enter
        case 0x0E:  // Backspace
        case 0x0F:  // Tab
            return EM_TRUE;
        default:
            return EM_FALSE;
    }
}

// Keys let go while the page had no focus never report their release.
// Play pauses too, as on the desktop, when the settings say so.
void FocusLost() {
    WebReleaseAll();
    PortFocusLost();
    Woken();
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
    FocusLost();
    return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (e->hidden)
        FocusLost();
    return EM_FALSE;
}

}  // namespace

// A pad came or went, as the page's listener heard it (web_library.js, which
// listens only while someone is at the page or a pad is connected).
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_pad(int index, int connected, int count) {
    if (connected == 0)
        WebReleaseDevice(WebSourceKind::Pad, index);
    // Pads are polled once a display frame: an idle wait no longer sleeps
    // through their buttons.
    padsConnected = count;
    Woken();
}

namespace {

// Gamepads are polled, not reported: compare each button with its state at
// the last poll, once a display frame. A browser tells of a pad only once a
// button of it is pressed, and until then has none to give, so nothing is
// asked of it before that (asking has the browser look for pads itself), nor
// once the last pad has gone.
void PollPads() {
    static std::vector<std::vector<bool>> held;
    if (padsConnected == 0) {
        held.clear();
        return;
    }
    lastPadPollMs = emscripten_get_now();
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS)
        return;
    const int count = emscripten_get_num_gamepads();
    if (count > static_cast<int>(held.size()))
        held.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EmscriptenGamepadEvent pad;
        std::vector<bool>& was = held[static_cast<size_t>(i)];
        if (emscripten_get_gamepad_status(i, &pad) != EMSCRIPTEN_RESULT_SUCCESS || !pad.connected) {
            if (!was.empty())
                WebReleaseDevice(WebSourceKind::Pad, i);
            was.clear();
            continue;
        }
        // Without the standard layout the button numbers mean nothing known.
        if (std::strcmp(pad.mapping, "standard") != 0)
            continue;
        was.resize(static_cast<size_t>(pad.numButtons), false);
        for (int b = 0; b < pad.numButtons; ++b) {
            const bool down = pad.digitalButton[b] != 0;
            if (down == was[static_cast<size_t>(b)])
                continue;
            was[static_cast<size_t>(b)] = down;
            const uint8_t code = WebPadButtonCode(b);
            if (code == 0)
                continue;
            if (down) {
                WebPress(WebSourceKind::Pad, i, b, code, PadButtonCharacter(code));
            } else {
                WebRelease(WebSourceKind::Pad, i, b);
            }
        }
    }
}

void InstallCallbacks() {
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, nullptr, true, OnKey);
    emscripten_set_keyup_callback(window, nullptr, true, OnKey);
    emscripten_set_blur_callback(window, nullptr, true, OnBlur);
    emscripten_set_visibilitychange_callback(nullptr, true, OnVisibility);
    plimbo_web_pads_start();
}

// --- The waits ---------------------------------------------------------------

// Whether something was drawn, or changed over the picture, since the last
// conversion: the page, the view, an input, the game's flow or a change the
// port makes by itself (a hint appearing, a message going) that has come
// due. due is when that change of the port's comes next (0: never), on the
// PlatformNanos clock.
bool PicturePending(uint64_t& due) {
    due = PortOverlayChangesAt(frame.lookedAt);
    return PageChanges() != frame.changes || PortSettings().viewFull != frame.full ||
           inputs != frame.inputs || PortOverlayVersion() != frame.overlay ||
           (due != 0 && due <= PlatformNanos());
}

// At most once a display frame: the gamepads (while there are any), then
// the picture if it changed, and whether play is paused (the page offers a
// way back to a player without a P key).
void PresentDue() {
    const double nowMs = emscripten_get_now();
    if (padsConnected != 0 && nowMs - lastPadPollMs >= kFrameMs)
        PollPads();
    uint64_t due = 0;
    if (nowMs - frame.lastMs >= kFrameMs && PicturePending(due))
        Show(false);
    static bool paused = false;
    if (PortPaused() != paused) {
        paused = !paused;
        plimbo_web_paused(paused ? 1 : 0);
    }
}

// Until deadline (the next tick the game acts on), or sooner when a picture
// waits to be shown (a display frame after the last), when what the port
// draws over the picture changes by itself, or when an event comes. Every
// sleep lasts right up to its time and not short of it (timers keep whole
// milliseconds and round up), so no turn is spent spinning: the flow wakes
// only when there is something for it to do. While the flow polls for keys
// alone it sleeps until an event or such a change (a frame at most while
// gamepads, which are polled, are about).
void RealWait(uint64_t deadline) {
    ReportKeysSeen();
    const uint64_t now = ClockNow();
    // A playback keeps the recording's pace itself, many waits of the
    // recording a millisecond apart: a wait shorter than a timer's
    // millisecond is one turn of the page, or the playback falls behind.
    if (const PlatformInputTap* tap = InputTap(); tap != nullptr && tap->replayWait != nullptr) {
        metReading = false;
        double ms = deadline > now ? static_cast<double>(deadline - now) / kMs : 0;
        ms = std::min(ms, frame.lastMs + kFrameMs - emscripten_get_now());
        plimbo_web_sleep(std::max(std::floor(ms), 0.0), 0);
        postedAtWake = WebKeysPosted();
        return;
    }
    const bool idle = WaitingForKeysOnly();
    if (idle)
        deadline = 0;  // until an event
    // A reading of the fine clock the game counts from (each time unit
    // starts from the pass that counted the last, so lateness there is lost
    // for good): no picture is drawn just before it, but after the game's
    // look at the clock.
    const bool reading = !idle && WaitDeadlineIsWakeBy(deadline);
    if (!reading || deadline > now + static_cast<uint64_t>(kReadingNearMs * kMs))
        PresentDue();  // what the pass before drew, now rather than a turn later
    metReading = reading;
    // The sleep counts from after the picture.
    const uint64_t from = ClockNow();
    double ms = -1;  // until an event
    if (deadline != 0)
        ms = deadline > from ? static_cast<double>(deadline - from) / kMs : 0;
    const double nowMs = emscripten_get_now();
    double wakeMs = -1;  // sooner, for the picture: when
    uint64_t due = 0;
    if (PicturePending(due) || (idle && padsConnected != 0)) {
        wakeMs = std::max(frame.lastMs + kFrameMs - nowMs, 0.0);
    } else if (due != 0) {
        wakeMs = static_cast<double>(due - PlatformNanos()) / kMs;
    }
    if (wakeMs >= 0 && (ms < 0 || wakeMs < ms) && !(reading && ms - wakeMs < kReadingNearMs)) {
        ms = wakeMs;
        metReading = false;
    }
    plimbo_web_sleep(ms, metReading ? 1 : 0);
    postedAtWake = WebKeysPosted();
}

// After each wait: what came meanwhile (an input, a change over the
// picture), unless the wait was for a reading (the next wait shows it, after
// the game's look at the clock).
void Present() {
    if (!metReading)
        PresentDue();
}

void PlayDueActions() {
    const uint64_t now = ClockNow() - scriptStart;
    while (nextAction < script.actions.size() && script.actions[nextAction].atNanos <= now) {
        const ScriptAction& a = script.actions[nextAction++];
        if (a.kind == ScriptAction::Kind::Key) {
            KeysPost(a.scanCode, a.down, a.typed);
            continue;
        }
        KeysDrain();  // the picture shows what the keys so far have done
        if (auto writer = PortScreenshotWriter(); writer != nullptr)
            writer(a.path);
        Show(true);
        plimbo_web_screenshot(a.path.c_str());
    }
    if (nextAction == script.actions.size() && now >= script.endNanos)
        RequestQuit();
}

// The virtual clock: each wait is 1 ms of game time; every few milliseconds
// of real time the page gets its turn and the picture is shown.
void VirtualWait() {
    ClockAdvanceVirtual(kMs);
    PlayDueActions();
    if (emscripten_get_now() - lastTurnMs >= kScriptSliceMs) {
        Show(false);
        plimbo_web_sleep(0, 0);
        lastTurnMs = emscripten_get_now();
    }
}

// On the real clock with a script (--realtime), its actions play as their
// time comes.
void RealScriptedWait(uint64_t deadline) {
    if (nextAction < script.actions.size()) {
        deadline = std::min(deadline, scriptStart + script.actions[nextAction].atNanos);
    } else {
        deadline = std::min(deadline, scriptStart + script.endNanos);
    }
    RealWait(deadline);
    PlayDueActions();
}

void ScriptedWait(uint64_t deadline) {
    if (scripted) {
        VirtualWait();
    } else {
        RealScriptedWait(deadline);
    }
}

void ScriptedPresent() {
    if (!scripted)
        Present();
}

// --- Leaving -----------------------------------------------------------------

// The exit hooks have run; the page says why the game ended, and the flow
// stays asleep for good (a page has no process to end).
void Finish(int status, const std::string& message, const std::string& detail) {
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    if (PlatformGetOptions().stats)
        std::fprintf(stderr, "%s\n", StatsLine(StatsFrames()).c_str());
    std::fflush(nullptr);
    WebReleaseAll();
    // The recording is finished (an exit hook ended it): the page names the
    // download after the last game.
    if (!PlatformGetOptions().recordPath.empty())
        plimbo_web_recorded(RecordedGameTitle().c_str());
    plimbo_web_ended(status, message.c_str(), detail.c_str());
    for (;;)
        emscripten_sleep(1u << 30);
}

[[noreturn]] void Start(void (*gameMain)()) {
    // A run watched (?watch=ID) takes no key of the watcher's.
    WebIgnoreInput(!PlatformGetOptions().playbackPath.empty());
    plimbo_web_started(scripted ? 1 : 0);
    InstallCallbacks();
    lastTurnMs = emscripten_get_now();
    Show(true);  // black until the game draws
    gameMain();
    PlatformExit(0);
}

int PageRun(void (*gameMain)()) {
    ClockUseReal(true);
    // The page's game folder is always given (--dir), so the storage says
    // whether this is the player's first visit.
    PortSetNewPlayer(plimbo_web_new_player() != 0);
    Start(gameMain);
}

// A scripted run in the page (--headless --script), on the virtual clock
// unless --realtime.
int ScriptedRun(void (*gameMain)()) {
    const PlatformOptions& options = PlatformGetOptions();
    if (!options.scriptPath.empty()) {
        const std::string error = LoadScript(options.scriptPath, script);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    scripted = !options.realtime;
    ClockUseReal(options.realtime);
    scriptStart = ClockNow();
    Start(gameMain);
}

// A save has completed: the page keeps data/ in the browser's storage and
// offers a snapshot as a download.
void FileSaved(const std::string& path) {
    plimbo_web_saved(path.c_str());
}

PlatformBackend MakePage() {
    PlatformBackend b;
    b.name = "page";
    b.run = PageRun;
    b.wait = RealWait;
    b.present = Present;
    b.finish = Finish;
    b.storageChanged = FileSaved;
    // Without the game's key handler a name is being typed: the page offers
    // a field that raises a phone's own keyboard.
    b.textInput = [](bool on) { plimbo_web_typing(on ? 1 : 0); };
    b.openAudio = WebOpenAudio;
    b.closeAudio = WebCloseAudio;
    b.audioQueued = WebAudioQueued;
    return b;
}

PlatformBackend MakeScripted() {
    PlatformBackend b = MakePage();
    b.name = "scripted page";
    b.accepts = [](const PlatformOptions& options) { return options.headless; };
    b.run = ScriptedRun;
    b.wait = ScriptedWait;
    b.present = ScriptedPresent;
    // Silent, as the native headless run: a script's pictures and rates are
    // the same with or without a player to hear them.
    b.openAudio = nullptr;
    b.closeAudio = nullptr;
    b.audioQueued = nullptr;
    return b;
}

const PlatformBackend page = MakePage();
const PlatformBackend scriptedPage = MakeScripted();

}  // namespace

// The page's touch controls: a finger on the play area (code 0: Up, or the
// pause key while play is paused, so that a phone can carry on), an on-page
// button (its code).
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_hold(int part, int code, int down) {
    auto key = static_cast<uint8_t>(code);
    if (key == 0)
        key = PortPaused() ? PortKey(KeyAction::Pause) : PortKey(KeyAction::Jump);
    if (down != 0) {
        WebPress(WebSourceKind::Touch, 0, part, key, PadButtonCharacter(key));
    } else {
        WebRelease(WebSourceKind::Touch, 0, part);
    }
    Woken();
}

// A character typed into the page's name field.
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_type(int character) {
    WebTypeCharacter(static_cast<char>(character));
    Woken();
}

// A page gets no signals: closing it ends everything at once.
void QuitOnSignals() {}
void EndOnSignals() {}

// The program entry lists these two: a scripted run when the address gives
// a script, the page on the real clock otherwise.
const PlatformBackend& HeadlessBackend() {
    return scriptedPage;
}

const PlatformBackend& DisplayBackend() {
    return page;
}
