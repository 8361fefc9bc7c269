// The window back end. The main thread owns SDL: events, the window, the
// renderer and presentation (vsync'd, so it may block for a frame). The game's
// flow runs on a thread of its own and never waits for the display: inside
// PlatformWait it takes the key events the main thread queued, and about once
// a display frame converts the page on display into a staging frame that the
// main thread uploads and presents. The main thread never touches video
// memory; the game thread never calls SDL.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/services.h"
#include "backends/window/sdl_input.h"
#include "backends/window/window_fit.h"

namespace {

constexpr uint64_t kFrameInterval = 16000000;  // ns between conversions, about 60 a second

// What the game thread asks of the sound device; the main thread answers.
struct AudioRequest {
    enum class Kind { None, Open, Close } kind = Kind::None;
    PlatformAudioFormat format;
    PlatformAudioMix mix = nullptr;
    void* user = nullptr;
    bool done = false;
    bool opened = false;
};

// What the two threads hand each other, under the lock.
struct Exchange {
    std::mutex mutex;
    std::condition_variable audioDone;
    AudioRequest audio;
    std::vector<uint32_t> frame;
    int width = 0;
    int height = 0;
    bool frameNew = false;
    bool textInputWanted = false;
    bool textInputChanged = false;
    bool exitRequested = false;
    bool windowChanged = false;  // the options asked for another size
    bool wantFullscreen = false;
    int wantScale = 0;
    int status = 0;
    std::string message;
    std::string detail;
};

Exchange exchange;
Uint32 wakeEventType = 0;
std::atomic<bool> wakePending{false};
std::thread::id mainThread;

void WakeMainThread() {
    if (wakePending.exchange(true))
        return;
    SDL_Event e{};
    e.type = wakeEventType;
    SDL_PushEvent(&e);
}

// --- Game thread -----------------------------------------------------------

// The page as last converted, and what it was converted from.
struct Converted {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    uint64_t changes = 0;  // PageChanges() then; 0: nothing converted yet
    bool full = false;
};
Converted converted;
std::vector<uint32_t> outgoing;   // converted, with the overlay: the next frame
std::vector<uint32_t> lastDrawn;  // the last frame sent with an overlay on it
bool overlayShown = false;
uint64_t lastCapture = 0;
uint64_t lookedAt = 0;         // PlatformNanos at the last look at the picture
uint64_t lookedAtOverlay = 0;  // PortOverlayVersion() then

// A frame is converted only when something may have been drawn since the
// last one, and handed over by swapping buffers, not copying them.
void CaptureIfDue() {
    const uint64_t now = ClockNow();
    if (now - lastCapture < kFrameInterval)
        return;
    lastCapture = now;
    const uint64_t lastLook = lookedAt, lastOverlay = lookedAtOverlay;
    lookedAt = PlatformNanos();
    lookedAtOverlay = PortOverlayVersion();
    const bool full = PortSettings().viewFull;
    const uint64_t changes = PageChanges();
    const bool pageNew = changes != converted.changes || full != converted.full;
    // Nothing drawn, nothing changed over the picture, and nothing of the
    // port's own due since the last look: the frame on show stands, and the
    // picture is neither copied nor compared (most looks during play).
    const uint64_t due = PortOverlayChangesAt(lastLook);
    if (!pageNew && converted.changes != 0 && lookedAtOverlay == lastOverlay &&
        (due == 0 || due > lookedAt))
        return;
    if (pageNew) {
        CaptureDisplay(full, converted.pixels, converted.width, converted.height);
        converted.changes = changes;
        converted.full = full;
    }
    // Pause, hints and messages go over a copy, never into video memory.
    outgoing.assign(converted.pixels.begin(), converted.pixels.end());
    const bool drawn = PortDrawOverlay(outgoing, converted.width, converted.height);
    if (!pageNew) {
        if (!drawn && !overlayShown)
            return;  // the same picture as the last frame
        if (drawn && overlayShown && outgoing == lastDrawn)
            return;  // the same overlay over the same picture (paused)
    }
    overlayShown = drawn;
    if (drawn)
        lastDrawn = outgoing;
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.frame.swap(outgoing);
        exchange.width = converted.width;
        exchange.height = converted.height;
        exchange.frameNew = true;
    }
    WakeMainThread();
}

// The picture drawn since the last frame is shown a frame interval after the
// last look at the latest. When nothing was drawn or changed over the
// picture since that look, the sleep lasts until the game's own deadline
// (the next tick it watches, or only a key while it watches keys alone) or
// the next change the port makes by itself (a hint appearing, a message
// going): the window adds no wake of its own, and an idle game wakes for
// nothing.
void WindowWait(uint64_t deadline) {
    const uint64_t now = ClockNow();
    const uint64_t clock = PlatformNanos();
    const uint64_t change = PortOverlayChangesAt(lookedAt);
    const bool pending =
        PageChanges() != converted.changes || PortSettings().viewFull != converted.full ||
        PortOverlayVersion() != lookedAtOverlay || (change != 0 && change <= clock);
    if (pending) {
        deadline = std::min(deadline, lastCapture + kFrameInterval);
    } else if (change != 0) {
        deadline = std::min(deadline, now + (change - clock));
    }
    if (deadline > now)
        KeysSleep(std::chrono::nanoseconds(deadline - now));
}

void OnHandlerChange(bool handlerInstalled) {
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.textInputWanted = !handlerInstalled;
        exchange.textInputChanged = true;
    }
    WakeMainThread();
}

// The exit hooks have run on the game thread; the main thread closes the
// window and ends the process while this thread stays out of the way.
void HandOverExit(int status, const std::string& message, const std::string& detail) {
    if (std::this_thread::get_id() == mainThread)
        return;
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.exitRequested = true;
        exchange.status = status;
        exchange.message = message;
        exchange.detail = detail;
    }
    WakeMainThread();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Without a window the game still runs (and reports that there is no display).
void WindowlessWait(uint64_t deadline) {
    const uint64_t now = ClockNow();
    if (deadline > now)
        KeysSleep(std::chrono::nanoseconds(deadline - now));
}

// Sound: the device is opened and closed by the main thread, which owns SDL;
// the game thread waits for the answer.
bool AskAudio(AudioRequest::Kind kind, const PlatformAudioFormat& format, PlatformAudioMix mix,
              void* user) {
    std::unique_lock<std::mutex> lock(exchange.mutex);
    exchange.audio = AudioRequest{};
    exchange.audio.kind = kind;
    exchange.audio.format = format;
    exchange.audio.mix = mix;
    exchange.audio.user = user;
    lock.unlock();
    WakeMainThread();
    lock.lock();
    exchange.audioDone.wait(lock, [] { return exchange.audio.done; });
    return exchange.audio.opened;
}

bool OpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user) {
    return AskAudio(AudioRequest::Kind::Open, format, mix, user);
}

void CloseAudio() {
    AskAudio(AudioRequest::Kind::Close, {}, nullptr, nullptr);
}

// --- Main thread -----------------------------------------------------------

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool textInput = false;
    bool shown = false;
    std::map<SDL_JoystickID, SDL_GameController*> controllers;
    std::vector<uint32_t> frame;
    int recordedWidth = 0;  // the windowed size the settings hold
    int recordedHeight = 0;
    SDL_AudioDeviceID audio = 0;
    bool audioSystem = false;  // SDL's audio started, the device open or resting
    SDL_AudioSpec audioWant{};
    PlatformAudioMix mix = nullptr;
    void* mixUser = nullptr;
    int channels = 1;
};

Window win;

// With PLIMBO_WINDOW_REPORT set, the window says on standard error what it
// has done, a line each, for a test to wait on rather than to guess how long
// that takes: "window: shown WxH" once a picture is on the screen at that
// size in pixels (the first, and the first after each change of size),
// "window: focus in" / "window: focus out", "window: typing on" / "window:
// typing off" as keys start or stop being typed (name entry), and "window:
// typed C" once a typed character is in the game's queue.
struct Report {
    bool on = false;
    int width = 0;
    int height = 0;
    std::vector<std::string> typed;  // said once the batch's keys are posted
};
Report report;

void ReportLine(const std::string& what) {
    if (!report.on)
        return;
    std::fprintf(stderr, "window: %s\n", what.c_str());
    std::fflush(stderr);
}

// SDL's device thread wakes for every buffer as long as the device is open,
// paused or not (a paused device is fed silence by SDL itself): at the menu
// that is about a hundred wakes a second to play nothing. So the device
// rests, closed, once a second and a half of what it played was silence
// with no sound asked for, and opens again at the next sound; the synth and
// the queue of requests live in the port, so a sound carries on across the
// rest and none is lost.
struct AudioRest {
    std::atomic<uint64_t> asked{0};     // sounds queued (game thread)
    std::atomic<bool> closing{false};   // the device thread stopped mixing
    std::atomic<bool> resting{false};   // closed for silence (main thread)
    uint64_t askedAtRest = 0;           // asked, when the device thread stopped
    int64_t silentFrames = 0;           // device thread only
    int64_t restAfter = 0;              // frames of silence before a rest
    std::atomic<int64_t> wokenAt{0};    // when the last sound was queued
    std::atomic<bool> firstMix{false};  // the first mix after a rest is due
};
AudioRest rest;

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MixTrampoline(void*, Uint8* stream, int length) {
    const int frames = length / static_cast<int>(sizeof(int16_t)) / win.channels;
    auto* samples = reinterpret_cast<int16_t*>(stream);
    if (rest.closing.load(std::memory_order_acquire)) {
        std::fill_n(samples, frames * win.channels, int16_t{0});
        return;
    }
    const uint64_t asked = rest.asked.load(std::memory_order_acquire);
    win.mix(samples, frames, win.mixUser);
    const bool silent =
        std::all_of(samples, samples + frames * win.channels, [](int16_t v) { return v == 0; });
    if (rest.firstMix.exchange(false) && report.on) {
        const double ms = static_cast<double>(SteadyNanos() - rest.wokenAt.load()) / 1e6;
        std::fprintf(stderr, "window: sound resumed, %s, %.1f ms after it was asked for\n",
                     silent ? "its first buffer silent" : "heard in its first buffer", ms);
        std::fflush(stderr);
    }
    rest.silentFrames = silent ? rest.silentFrames + frames : 0;
    // Only if no sound was announced while this buffer was mixed: one that
    // was may not have been taken yet, and must be heard without a rest.
    if (rest.silentFrames >= rest.restAfter &&
        rest.asked.load(std::memory_order_acquire) == asked) {
        rest.askedAtRest = asked;
        rest.closing.store(true, std::memory_order_release);
        WakeMainThread();
    }
}

void CloseAudioDevice() {
    if (win.audio != 0)
        SDL_CloseAudioDevice(win.audio);  // waits for a mix call under way
    win.audio = 0;
    rest.resting = false;
    rest.closing = false;
    if (win.audioSystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    win.audioSystem = false;
}

bool OpenAudioDevice() {
    rest.silentFrames = 0;
    rest.closing = false;
    win.audio = SDL_OpenAudioDevice(nullptr, 0, &win.audioWant, nullptr, 0);
    if (win.audio == 0)
        return false;
    SDL_PauseAudioDevice(win.audio, 0);
    return true;
}

// The device closed once its thread has stopped mixing for silence, and
// opened again when a sound has been asked for since. Main thread.
void ServeAudioRest() {
    if (win.audio != 0 && rest.closing.load(std::memory_order_acquire)) {
        SDL_CloseAudioDevice(win.audio);
        win.audio = 0;
        rest.resting = true;
        ReportLine("sound paused");
    }
    if (rest.resting.load() && rest.asked.load() != rest.askedAtRest) {
        rest.resting = false;
        rest.firstMix = true;
        if (!OpenAudioDevice()) {
            // The game goes on without sound; the next sound tries again.
            rest.askedAtRest = rest.asked.load();
            rest.resting = true;
        }
    }
}

// A sound was queued (game thread): a resting device is opened for it.
// Counting before looking, as the main thread marks the rest before it
// counts: one of the two sees the other.
void AudioQueued() {
    rest.wokenAt = SteadyNanos();
    rest.asked.fetch_add(1);
    if (rest.resting.load())
        WakeMainThread();
}

// Under the exchange lock.
void ServeAudio(AudioRequest& request) {
    if (request.kind == AudioRequest::Kind::None || request.done)
        return;
    if (request.kind == AudioRequest::Kind::Close) {
        CloseAudioDevice();
    } else if (!win.audioSystem && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        win.audioSystem = true;
        SDL_AudioSpec& want = win.audioWant;
        want = SDL_AudioSpec{};
        want.freq = request.format.rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(request.format.channels);
        want.samples = static_cast<Uint16>(request.format.frames);
        want.callback = MixTrampoline;
        win.mix = request.mix;
        win.mixUser = request.user;
        win.channels = request.format.channels;
        rest.restAfter = int64_t{request.format.rate} * 3 / 2;
        if (OpenAudioDevice()) {
            request.opened = true;
        } else {
            CloseAudioDevice();
        }
    }
    request.done = true;
    exchange.audioDone.notify_all();
}

// The game has no use for the mouse; over a fullscreen picture its pointer
// would only be in the way.
void ShowPointer(bool fullscreen) {
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void ToggleFullscreen() {
    const Uint32 flags = SDL_GetWindowFlags(win.window);
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(win.window, 0);
        // Back to the size the window had, not the size it was created with.
        SDL_SetWindowSize(win.window, win.windowedWidth, win.windowedHeight);
        ShowPointer(false);
        PortSetFullscreen(false);
    } else {
        SDL_GetWindowSize(win.window, &win.windowedWidth, &win.windowedHeight);
        SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        ShowPointer(true);
        PortSetFullscreen(true);
    }
}

// The options screen changed the fullscreen or the scale: the window
// follows at once (a scale while fullscreen is the size it returns to).
void UpdateScaling();

void FollowOptions(bool fullscreen, int scale) {
    const bool now = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                     SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (scale > 0) {
        win.windowedWidth = kPlayWidth * scale;
        win.windowedHeight = kPlayHeight * scale;
        if (!now)
            SDL_SetWindowSize(win.window, win.windowedWidth, win.windowedHeight);
    }
    if (fullscreen != now)
        ToggleFullscreen();
    UpdateScaling();
}

// Game's thread: handed to the main thread, which owns the window.
void AskWindowChange(bool fullscreen, int scale) {
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.windowChanged = true;
        exchange.wantFullscreen = fullscreen;
        exchange.wantScale = scale;
    }
    WakeMainThread();
}

// A windowed size the player made is kept for the next start.
void RecordWindowSize() {
    if ((SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(win.window, &width, &height);
    // A window manager may squeeze a window below its minimum for a moment;
    // the next start should not open that small.
    if (width < kPlayWidth || height < kPlayHeight ||
        (width == win.recordedWidth && height == win.recordedHeight)) {
        return;
    }
    win.recordedWidth = width;
    win.recordedHeight = height;
    PortSetWindowSize(width, height);
}

// Whole multiples of the picture while the window holds one; smaller than
// the picture (the whole page in a small window), scaled down to fit.
void UpdateScaling() {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(win.renderer, &width, &height) != 0)
        return;
    const int pictureWidth = win.textureWidth > 0 ? win.textureWidth : kPlayWidth;
    const int pictureHeight = win.textureHeight > 0 ? win.textureHeight : kPlayHeight;
    const bool whole = UseIntegerScale(width, height, pictureWidth, pictureHeight);
    SDL_RenderSetIntegerScale(win.renderer, whole ? SDL_TRUE : SDL_FALSE);
    // Shrunk, every pixel cannot keep its own; blending beats dropping rows.
    if (win.texture != nullptr)
        SDL_SetTextureScaleMode(win.texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The ball, as the window's icon: 10 x 10 pixels drawn four times as large.
void SetWindowIcon() {
    static const char* const kBall[10] = {
        "...oooo...", ".oobyyboo.", ".owwyybbo.", "obwbbbbbbo", "obbbbbbbbo",
        "obbbbbbbdo", "obbbbbbddo", ".obbbbddo.", ".oobbddoo.", "...oooo...",
    };
    constexpr int kZoom = 4;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, 10 * kZoom, 10 * kZoom, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr)
        return;
    for (int y = 0; y < icon->h; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < icon->w; ++x) {
            switch (kBall[y / kZoom][x / kZoom]) {
                case 'o':
                    row[x] = 0xFF101428;  // outline
                    break;
                case 'b':
                    row[x] = 0xFF3C6EDC;  // body
                    break;
                case 'd':
                    row[x] = 0xFF1E3C96;  // shade
                    break;
                case 'y':
                    row[x] = 0xFFFAD228;  // band
                    break;
                case 'w':
                    row[x] = 0xFFFFFFFF;  // shine
                    break;
                default:
                    row[x] = 0;  // clear
                    break;
            }
        }
    }
    SDL_SetWindowIcon(win.window, icon);
    SDL_FreeSurface(icon);
}

// Game controllers by instance id, opened as they are plugged in (SDL also
// reports the ones present at start-up as plugged in).
void OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (win.controllers.count(id) != 0)
        return;
    if (SDL_GameController* c = SDL_GameControllerOpen(deviceIndex); c != nullptr)
        win.controllers[id] = c;
}

void CloseController(SDL_JoystickID id) {
    const auto it = win.controllers.find(id);
    if (it == win.controllers.end())
        return;
    SDL_GameControllerClose(it->second);
    win.controllers.erase(it);
}

// Returns true when the window needs drawing again.
bool HandleEvent(const SDL_Event& e) {
    if (e.type == wakeEventType) {
        wakePending = false;
        return false;
    }
    switch (e.type) {
        case SDL_QUIT:
            RequestQuit();
            return false;
        case SDL_WINDOWEVENT:
            InputEvent(e);
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                UpdateScaling();
                RecordWindowSize();
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                PortFocusLost();
                ReportLine("focus out");
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                ReportLine("focus in");
            return e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED;
        case SDL_KEYUP:
            if (e.key.keysym.scancode == SDL_SCANCODE_PAUSE)
                return false;
            InputEvent(e);
            return false;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            // The Pause key has no scan code of its own to give the game: it
            // stands for the key the pause is bound to.
            if (k.scancode == SDL_SCANCODE_PAUSE) {
                if (e.key.repeat == 0) {
                    KeysPost(PortKey(KeyAction::Pause), true, 0);
                    KeysPost(PortKey(KeyAction::Pause), false, 0);
                }
                return false;
            }
            const bool enter =
                k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER;
            if (k.scancode == SDL_SCANCODE_F11 || (enter && (k.mod & KMOD_ALT) != 0)) {
                if (e.key.repeat == 0)
                    ToggleFullscreen();
                return false;
            }
            InputEvent(e);
            return false;
        }
        case SDL_CONTROLLERDEVICEADDED:
            OpenController(e.cdevice.which);
            return false;
        case SDL_CONTROLLERDEVICEREMOVED:
            InputEvent(e);
            CloseController(e.cdevice.which);
            return false;
        default:
            InputEvent(e);
            if (e.type == SDL_TEXTINPUT && report.on)
                report.typed.emplace_back(e.text.text);
            return false;
    }
}

void Upload(int width, int height) {
    if (win.texture == nullptr || width != win.textureWidth || height != win.textureHeight) {
        if (win.texture != nullptr)
            SDL_DestroyTexture(win.texture);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
        win.textureWidth = width;
        win.textureHeight = height;
        SDL_RenderSetLogicalSize(win.renderer, width, height);
        UpdateScaling();
    }
    if (win.texture == nullptr)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0)
        return;
    for (int y = 0; y < height; ++y) {
        std::copy_n(win.frame.data() + static_cast<size_t>(y) * width, width,
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch));
    }
    SDL_UnlockTexture(win.texture);
}

void Present() {
    // Bars beside a picture that does not fill the window are cleared; a
    // picture that covers it all is drawn over whatever was there.
    int width = 0;
    int height = 0;
    const bool covered = win.texture != nullptr &&
                         SDL_GetRendererOutputSize(win.renderer, &width, &height) == 0 &&
                         PictureCovers(width, height, win.textureWidth, win.textureHeight,
                                       SDL_RenderGetIntegerScale(win.renderer) == SDL_TRUE);
    if (!covered) {
        SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
        SDL_RenderClear(win.renderer);
    }
    if (win.texture != nullptr)
        SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
    StatsAddFrame();
    if (report.on && win.shown && SDL_GetRendererOutputSize(win.renderer, &width, &height) == 0 &&
        (width != report.width || height != report.height)) {
        report.width = width;
        report.height = height;
        ReportLine("shown " + std::to_string(width) + "x" + std::to_string(height));
    }
}

// Runs until the game asks to end; returns its status, message and detail.
void MainLoop(int& status, std::string& message, std::string& detail) {
    for (;;) {
        SDL_Event e;
        bool redraw = false;
        // A changed setting is written once the player has settled (a window
        // drag sends a stream of sizes), off the game's thread.
        constexpr uint64_t kSettle = 300000000;
        uint64_t changedAt = 0;
        int timeout = -1;
        if (PortSettingsUnsaved(changedAt)) {
            const uint64_t now = ClockNow();
            if (now >= changedAt + kSettle) {
                PortSaveSettings();
            } else {
                timeout = static_cast<int>((changedAt + kSettle - now) / 1000000 + 1);
            }
        }
        if (SDL_WaitEventTimeout(&e, timeout) == 0) {
            if (timeout < 0)
                SDL_Delay(1);
            continue;
        }
        do {
            redraw = HandleEvent(e) || redraw;
        } while (SDL_PollEvent(&e) != 0);
        InputFlush();
        for (const std::string& text : report.typed)
            ReportLine("typed " + text);
        report.typed.clear();

        bool frameNew = false;
        int width = 0;
        int height = 0;
        bool resize = false;
        bool wantFullscreen = false;
        int wantScale = 0;
        {
            std::lock_guard<std::mutex> lock(exchange.mutex);
            std::swap(resize, exchange.windowChanged);
            wantFullscreen = exchange.wantFullscreen;
            wantScale = exchange.wantScale;
            ServeAudio(exchange.audio);
            ServeAudioRest();
            if (exchange.exitRequested) {
                status = exchange.status;
                message = exchange.message;
                detail = exchange.detail;
                return;
            }
            if (exchange.textInputChanged) {
                exchange.textInputChanged = false;
                if (exchange.textInputWanted != win.textInput) {
                    win.textInput = exchange.textInputWanted;
                    InputSetTextMode(win.textInput);
                    if (win.textInput) {
                        SDL_StartTextInput();
                    } else {
                        SDL_StopTextInput();
                    }
                    ReportLine(win.textInput ? "typing on" : "typing off");
                }
            }
            if (exchange.frameNew) {
                exchange.frameNew = false;
                win.frame.swap(exchange.frame);
                width = exchange.width;
                height = exchange.height;
                frameNew = true;
            }
        }
        if (resize)
            FollowOptions(wantFullscreen, wantScale);
        if (frameNew && !win.shown) {
            SDL_ShowWindow(win.window);
            win.shown = true;
        }
        if (frameNew)
            Upload(width, height);
        if (frameNew || redraw)
            Present();
    }
}

// SDL's video, on a driver that shows the picture. Without a display SDL
// would settle for its "offscreen" driver, and the game would run on unseen
// with no way to end it; that driver (or "dummy") is used only when asked for
// by name. A display that is named but refuses the first connection (a
// server busy starting up) is given a few more tries.
bool StartVideo(std::string& error) {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool named = SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr;
    const int attempts = named ? 5 : 1;
    for (int attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            if ((asked != nullptr && *asked != 0) || !ShowsNothing(driver != nullptr ? driver : ""))
                return true;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "no display to open a window on";
        } else {
            error = SDL_GetError();
        }
        if (attempt >= attempts)
            return false;
        SDL_Delay(static_cast<Uint32>(100 * attempt));
    }
}

bool OpenWindow(const PlatformOptions& o, std::string& error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The platform turns the signals that ask to end into a quit itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!StartVideo(error))
        return false;
    // Without controller support the keyboard still works.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // A window taller than the screen would open with its bottom rows (the
    // status line) out of sight.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = SDL_Rect{};
    const PortConfig& c = PortSettings();
    const int scale = FitScale(c.scale, kPlayWidth, kPlayHeight, usable.w, usable.h);
    win.windowedWidth = kPlayWidth * scale;
    win.windowedHeight = kPlayHeight * scale;
    // A size the player chose last time, as long as the screen still holds it.
    if (c.windowWidth > 0 &&
        (usable.w == 0 || (c.windowWidth <= usable.w && c.windowHeight <= usable.h))) {
        win.windowedWidth = c.windowWidth;
        win.windowedHeight = c.windowHeight;
    }
    win.recordedWidth = win.windowedWidth;
    win.recordedHeight = win.windowedHeight;
    // Hidden until the game shows its first picture: a start-up that fails on
    // its files ends before any graphics, with nothing flashing on screen.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (c.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    win.window = SDL_CreateWindow("Plimbo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  win.windowedWidth, win.windowedHeight, flags);
    if (win.window != nullptr) {
        win.renderer = SDL_CreateRenderer(win.window, -1, c.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        // Some drivers refuse vsync; a window without it beats no window.
        if (win.renderer == nullptr && c.vsync) {
            win.renderer = SDL_CreateRenderer(win.window, -1, 0);
        }
    }
    if (win.renderer == nullptr) {
        error = SDL_GetError();
        if (win.window != nullptr)
            SDL_DestroyWindow(win.window);
        win.window = nullptr;
        SDL_Quit();
        return false;
    }
    // Never so small that not even one screen pixel is left per pixel.
    SDL_SetWindowMinimumSize(win.window, kPlayWidth, kPlayHeight);
    SetWindowIcon();
    ShowPointer(o.fullscreen.value_or(false));
    SDL_RenderSetLogicalSize(win.renderer, kPlayWidth, kPlayHeight);
    UpdateScaling();
    SDL_StopTextInput();  // started only while no key handler is installed
    wakeEventType = SDL_RegisterEvents(1);
    report.on = SDL_getenv("PLIMBO_WINDOW_REPORT") != nullptr;
    return true;
}

void CloseWindow() {
    CloseAudioDevice();
    while (!win.controllers.empty())
        CloseController(win.controllers.begin()->first);
    if (win.texture != nullptr)
        SDL_DestroyTexture(win.texture);
    SDL_DestroyRenderer(win.renderer);
    SDL_DestroyWindow(win.window);
    SDL_Quit();
}

PlatformBackend MakeWindowless() {
    PlatformBackend b;
    b.name = "windowless";
    b.wait = WindowlessWait;
    return b;
}

const PlatformBackend windowless = MakeWindowless();

int WindowRun(void (*gameMain)()) {
    mainThread = std::this_thread::get_id();
    ClockUseReal(true);
    std::string error;
    if (!OpenWindow(PlatformGetOptions(), error)) {
        SetDisplayAbsent(error.empty() ? std::string("no display") : error);
        SetActiveBackend(&windowless);
        gameMain();
        PlatformExit(0);
    }
    OnHandlerChange(KeysHandlerInstalled());
    // A library may end the process on its own (Xlib does when the X server
    // goes away). The game thread is still running then, so the objects it
    // uses must not be destroyed under it: end at once instead.
    std::atexit([] {
        if (!ProcessFinishing()) {
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    });
    std::thread([gameMain] {
        gameMain();
        PlatformExit(0);
    }).detach();

    int status = 0;
    std::string message;
    std::string detail;
    MainLoop(status, message, detail);
    CloseWindow();
    if (status != 0 && !message.empty()) {
        // Started from the desktop, nobody reads standard error: the game
        // would just never appear. Say it there first, then in a box.
        std::fprintf(stderr, "%s\n", message.c_str());
        if (!detail.empty())
            std::fprintf(stderr, "%s\n", detail.c_str());
        std::fflush(stderr);
        std::error_code ec;
        const std::string text =
            FatalReportText(message, detail, std::filesystem::current_path(ec).string());
        // Nothing answers a quit request while the box waits: a quit signal
        // ends the process at once, as it would any program stuck for it.
        EndOnSignals();
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Plimbo error", text.c_str(), nullptr) !=
            0) {
            // Said on standard error above already; say why there is no box.
            std::fprintf(stderr, "plimbo: no message box: %s\n", SDL_GetError());
        }
        FinishProcess(status, "", "");
    }
    FinishProcess(status, message, detail);
}

PlatformBackend MakeWindow() {
    PlatformBackend b;
    b.name = "window";
    b.run = WindowRun;
    b.wait = WindowWait;
    b.present = CaptureIfDue;
    b.finish = HandOverExit;
    b.textInput = [](bool on) { OnHandlerChange(!on); };
    b.openAudio = OpenAudio;
    b.closeAudio = CloseAudio;
    b.audioQueued = AudioQueued;
    b.windowChanged = AskWindowChange;
    return b;
}

const PlatformBackend window = MakeWindow();

}  // namespace

const PlatformBackend& DisplayBackend() {
    return window;
}
