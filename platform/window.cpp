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
#include <bitset>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/convert.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/scancodes.h"
#include "platform/video_internal.h"

namespace {

constexpr uint64_t kFrameInterval = 16000000;  // ns between conversions, about 60 a second

// What the two threads hand each other, under the lock.
struct Exchange {
    std::mutex mutex;
    std::vector<uint32_t> frame;
    int width = 0;
    int height = 0;
    // Set with each new picture and cleared when the main thread takes it. A picture not yet taken
    // is replaced by the newer one, so the display may skip frames but does not fall behind.
    bool frameNew = false;
    bool textInputWanted = false;
    bool textInputChanged = false;
    bool exitRequested = false;
    int status = 0;
    std::string message;
    std::string detail;
};

Exchange exchange;
Uint32 wakeEventType = 0;
std::atomic<bool> wakePending{false};
std::thread::id mainThread;

// Gets the main thread out of SDL_WaitEvent to look at exchange. Callers change exchange first and
// wake afterwards. While one wake event is still queued, further calls add none, so many changes
// in a row cost one event.
void WakeMainThread() {
    if (wakePending.exchange(true))
        return;
    SDL_Event e{};
    e.type = wakeEventType;
    SDL_PushEvent(&e);
}

// --- Game thread -----------------------------------------------------------

std::vector<uint32_t> captured;
// The picture last handed over, kept to recognise an unchanged one.
std::vector<uint32_t> lastFrame;
int lastWidth = 0;
int lastHeight = 0;
uint64_t lastCapture = 0;

// Compares the fresh picture, size included, with the last one handed over and passes it on only
// if they differ, so a still page costs no upload or present.
void CaptureIfDue() {
    const uint64_t now = PlatformNanos();
    if (now - lastCapture < kFrameInterval)
        return;
    // Set even if the picture turns out unchanged, so the conversion and comparison also happen at
    // most once an interval.
    lastCapture = now;
    int width = 0;
    int height = 0;
    CaptureDisplay(PlatformGetOptions().viewFull, captured, width, height);
    if (width == lastWidth && height == lastHeight && captured == lastFrame)
        return;
    lastFrame.swap(captured);
    lastWidth = width;
    lastHeight = height;
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.frame = lastFrame;
        exchange.width = width;
        exchange.height = height;
        exchange.frameNew = true;
    }
    WakeMainThread();
}

void WindowWait() {
    const uint64_t now = PlatformNanos();
    // Sleeps until the wait's own deadline or the next capture, whichever is first. With the last
    // capture 10 ms ago and a deadline 20 ms off, that is 6 ms.
    const uint64_t deadline = std::min(WaitDeadline(now), lastCapture + kFrameInterval);
    if (deadline > now)
        KeysSleep(std::chrono::nanoseconds(deadline - now));
    // Keys come before the capture, so that the picture can already show what they did.
    KeysDrain();
    CaptureIfDue();
}

// Text input is wanted only while the game has no key handler installed. The request is left in
// exchange because the SDL calls for it belong to the main thread.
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
    // The main thread serves the request in MainLoop; parking it here would leave nobody to act on
    // it.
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
void WindowlessWait() {
    const uint64_t now = PlatformNanos();
    KeysSleep(std::chrono::nanoseconds(WaitDeadline(now) - now));
    KeysDrain();
}

// --- Main thread -----------------------------------------------------------

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The size to go back to when fullscreen ends; until the first switch it is the opening size.
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool textInput = false;
    uint8_t pendingPress = 0;  // a press waiting for the character it types
    std::bitset<128> held;
    std::vector<uint32_t> frame;
};

Window win;

// True for keys whose press is posted at once even during text input, without waiting for a
// character.
bool IsModifier(uint8_t code) {
    switch (code) {
        case 0x1D:
        case 0x2A:
        case 0x36:
        case 0x38:
        case 0x3A:
        case 0x45:
        case 0x46:
        case 0x5B:
        case 0x5C:
        case 0x5D:
            return true;
        default:
            return false;
    }
}

// Keys whose character SDL gives with the key event itself.
char ControlCharacter(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return 13;
        case SDL_SCANCODE_BACKSPACE:
            return 8;
        case SDL_SCANCODE_ESCAPE:
            return 27;
        case SDL_SCANCODE_TAB:
            return 9;
        default:
            return 0;
    }
}

// Keys that may type a character, which arrives as a text event just after.
bool MayType(const SDL_Keysym& k) {
    // Keypad keys are matched by scancode, because the syms SDL gives them lie outside the ASCII
    // range.
    return (k.sym >= 32 && k.sym < 127) ||
           (k.scancode >= SDL_SCANCODE_KP_DIVIDE && k.scancode <= SDL_SCANCODE_KP_PERIOD);
}

// Posts the waiting press without a character. Key-down, key-up and focus loss call this before
// posting anything of their own, so presses and releases stay in the order they happened.
void FlushPendingPress() {
    if (win.pendingPress == 0)
        return;
    PlatformPostKey(win.pendingPress, true, 0);
    win.pendingPress = 0;
}

void ToggleFullscreen() {
    const Uint32 flags = SDL_GetWindowFlags(win.window);
    // The desktop flag has more than one bit, so the whole mask is compared; testing for any bit
    // would also match plain fullscreen.
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(win.window, 0);
        SDL_SetWindowSize(win.window, win.windowedWidth, win.windowedHeight);
    } else {
        SDL_GetWindowSize(win.window, &win.windowedWidth, &win.windowedHeight);
        SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

// Once the focus is gone a key-up may go to another window, so everything still held is released
// here, or the game would see those keys as stuck down.
void ReleaseAllKeys() {
    FlushPendingPress();
    for (size_t code = 0; code < win.held.size(); ++code) {
        if (win.held[code])
            PlatformPostKey(static_cast<uint8_t>(code), false);
    }
    win.held.reset();
}

// Returns true when the window needs drawing again.
bool HandleEvent(const SDL_Event& e) {
    if (e.type == wakeEventType) {
        // Cleared before MainLoop reads exchange, so a change made from here on queues a fresh
        // wake. Clearing it after the read could lose a change made in between.
        wakePending = false;
        return false;
    }
    switch (e.type) {
        case SDL_QUIT:
            RequestQuit();
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                ReleaseAllKeys();
            return e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            const bool enter =
                k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER;
            if (k.scancode == SDL_SCANCODE_F11 || (enter && (k.mod & KMOD_ALT) != 0)) {
                // Holding the keys down toggles once; the repeats are swallowed.
                if (e.key.repeat == 0)
                    ToggleFullscreen();
                return false;
            }
            const uint8_t code = SetOneCode(k.scancode);
            if (code == 0)
                return false;
            FlushPendingPress();
            win.held[code] = true;
            // A repeat is sent again as a press, as a keyboard's typematic does.
            const char typed = ControlCharacter(k.scancode);
            // With text input on, a letter waits here for its SDL_TEXTINPUT and is posted once,
            // together with its character. With it off, the press goes out at once with character
            // 0.
            if (typed == 0 && win.textInput && !IsModifier(code) && MayType(k)) {
                win.pendingPress = code;
            } else {
                PlatformPostKey(code, true, typed);
            }
            return false;
        }
        case SDL_TEXTINPUT: {
            const auto c = static_cast<unsigned char>(e.text.text[0]);
            // Only a printable ASCII character is passed on. An accented e starts with the UTF-8
            // byte 0xC3, so its press goes out with character 0.
            const char typed = c >= 32 && c < 127 ? static_cast<char>(c) : 0;
            if (win.pendingPress != 0) {
                PlatformPostKey(win.pendingPress, true, typed);
                win.pendingPress = 0;
            }
            return false;
        }
        case SDL_KEYUP: {
            const uint8_t code = SetOneCode(e.key.keysym.scancode);
            if (code == 0)
                return false;
            FlushPendingPress();
            win.held[code] = false;
            PlatformPostKey(code, false);
            return false;
        }
        default:
            return false;
    }
}

void Upload(int width, int height) {
    // The null test also covers an earlier SDL_CreateTexture that failed: the next new frame tries
    // again, even at the same size.
    if (win.texture == nullptr || width != win.textureWidth || height != win.textureHeight) {
        if (win.texture != nullptr)
            SDL_DestroyTexture(win.texture);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
        win.textureWidth = width;
        win.textureHeight = height;
        SDL_RenderSetLogicalSize(win.renderer, width, height);
    }
    if (win.texture == nullptr)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0)
        return;
    for (int y = 0; y < height; ++y) {
        // Copied row by row, since pitch is in bytes and may be larger than width * 4.
        std::copy_n(win.frame.data() + static_cast<size_t>(y) * width, width,
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch));
    }
    SDL_UnlockTexture(win.texture);
}

// Also serves redraws without a new frame, which show the last uploaded picture again. The clear
// keeps the borders around the scaled picture black.
void Present() {
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    if (win.texture != nullptr)
        SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
    StatsAddFrame();
}

// Runs until the game asks to end; returns its status, message and detail.
void MainLoop(int& status, std::string& message, std::string& detail) {
    for (;;) {
        SDL_Event e;
        bool redraw = false;
        if (SDL_WaitEvent(&e) == 0) {
            // SDL_WaitEvent reports an error with 0; the short pause keeps a lasting error from
            // becoming a busy loop.
            SDL_Delay(1);
            continue;
        }
        do {
            // HandleEvent stands on the left so that it runs for each event; the other way round,
            // || would skip events once redraw is true.
            redraw = HandleEvent(e) || redraw;
        } while (SDL_PollEvent(&e) != 0);
        // A press whose text event was not in this batch goes out now without a character, rather
        // than waiting for the next event.
        FlushPendingPress();

        bool frameNew = false;
        int width = 0;
        int height = 0;
        {
            // Upload and Present come after the lock is released, so a present blocked on vsync
            // does not hold up the game thread in CaptureIfDue.
            std::lock_guard<std::mutex> lock(exchange.mutex);
            if (exchange.exitRequested) {
                status = exchange.status;
                message = exchange.message;
                detail = exchange.detail;
                return;
            }
            if (exchange.textInputChanged) {
                exchange.textInputChanged = false;
                // Two changes that cancel out between wakes leave SDL's text input untouched.
                if (exchange.textInputWanted != win.textInput) {
                    win.textInput = exchange.textInputWanted;
                    if (win.textInput) {
                        SDL_StartTextInput();
                    } else {
                        SDL_StopTextInput();
                    }
                }
            }
            if (exchange.frameNew) {
                exchange.frameNew = false;
                // The swap avoids copying pixels under the lock and gives the old buffer back for
                // the game thread to copy into.
                win.frame.swap(exchange.frame);
                width = exchange.width;
                height = exchange.height;
                frameNew = true;
            }
        }
        if (frameNew)
            Upload(width, height);
        if (frameNew || redraw)
            Present();
    }
}

bool OpenWindow(const PlatformOptions& o, std::string& error) {
    // SDL takes the scaling quality when a texture is created, so the hint has to be set before
    // the first Upload.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    win.windowedWidth = kPlayWidth * o.scale;
    win.windowedHeight = kPlayHeight * o.scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    win.window = SDL_CreateWindow("Plimbo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  win.windowedWidth, win.windowedHeight, flags);
    if (win.window != nullptr) {
        win.renderer = SDL_CreateRenderer(win.window, -1, o.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        // Some drivers refuse vsync; a window without it beats no window.
        if (win.renderer == nullptr && o.vsync) {
            win.renderer = SDL_CreateRenderer(win.window, -1, 0);
        }
    }
    // Covers a failed window too, as no renderer was made for it. The error text is taken before
    // the clean-up calls, which could replace it.
    if (win.renderer == nullptr) {
        error = SDL_GetError();
        if (win.window != nullptr)
            SDL_DestroyWindow(win.window);
        win.window = nullptr;
        SDL_Quit();
        return false;
    }
    SDL_RenderSetLogicalSize(win.renderer, kPlayWidth, kPlayHeight);
    SDL_RenderSetIntegerScale(win.renderer, SDL_TRUE);
    SDL_StopTextInput();  // started only while no key handler is installed
    wakeEventType = SDL_RegisterEvents(1);
    return true;
}

// Releases the texture, renderer and window in that order, each before what it was made from.
// Needs a successful OpenWindow.
void CloseWindow() {
    if (win.texture != nullptr)
        SDL_DestroyTexture(win.texture);
    SDL_DestroyRenderer(win.renderer);
    SDL_DestroyWindow(win.window);
    SDL_Quit();
}

}  // namespace

int WindowRun(void (*gameMain)()) {
    // Set before the game thread starts, as HandOverExit compares against it without a lock.
    mainThread = std::this_thread::get_id();
    ClockUseReal(true);
    std::string error;
    if (!OpenWindow(PlatformGetOptions(), error)) {
        SetDisplayAbsent(error.empty() ? std::string("no display") : error);
        SetWaitFunction(WindowlessWait);
        gameMain();
        PlatformExit(0);
    }
    KeysSetHandlerObserver(OnHandlerChange);
    // Sends the present state once, so that text input is already right on the first pass of
    // MainLoop.
    OnHandlerChange(KeysHandlerInstalled());
    SetWaitFunction(WindowWait);
    SetFinishFunction(HandOverExit);
    // Started only after the wait and finish functions are in place. Detached, because a thread
    // parked in HandOverExit never returns and a join would hang.
    std::thread([gameMain] {
        gameMain();
        PlatformExit(0);
    }).detach();

    int status = 0;
    std::string message;
    std::string detail;
    // Returns only once an exit has been requested, so the window stays open until then.
    MainLoop(status, message, detail);
    CloseWindow();
    FinishProcess(status, message, detail);
}
