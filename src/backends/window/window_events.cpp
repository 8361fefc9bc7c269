// Events, in a file of their own because they are where the player acts on
// the window: keys and controllers go to the input, the window's own keys
// (F11, Alt+Enter, Pause) and its resizing are answered here, and the
// changes the game thread asks for (typing for name entry, the options'
// fullscreen and scale) are followed.
#include "backends/window/window_events.h"

#include <mutex>

#include "backends/services.h"
#include "backends/window/sdl_input.h"
#include "backends/window/window_present.h"
#include "backends/window/window_state.h"

namespace window_backend {
namespace {

void ToggleFullscreen() {
    Window& win = shared.win;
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

// A windowed size the player made is kept for the next start.
void RecordWindowSize() {
    Window& win = shared.win;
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

}  // namespace

// The game has no use for the mouse; over a fullscreen picture its pointer
// would only be in the way.
void ShowPointer(bool fullscreen) {
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

// The options screen changed the fullscreen or the scale: the window
// follows at once (a scale while fullscreen is the size it returns to).
void FollowOptions(bool fullscreen, int scale) {
    Window& win = shared.win;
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
        Exchange& exchange = shared.exchange;
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.windowChanged = true;
        exchange.wantFullscreen = fullscreen;
        exchange.wantScale = scale;
    }
    WakeMainThread();
}

void OnHandlerChange(bool handlerInstalled) {
    {
        Exchange& exchange = shared.exchange;
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.textInputWanted = !handlerInstalled;
        exchange.textInputChanged = true;
    }
    WakeMainThread();
}

void FollowTextInput() {
    Exchange& exchange = shared.exchange;
    Window& win = shared.win;
    if (!exchange.textInputChanged)
        return;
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

// Game controllers by instance id, opened as they are plugged in (SDL also
// reports the ones present at start-up as plugged in).
void OpenController(int deviceIndex) {
    Window& win = shared.win;
    if (!SDL_IsGameController(deviceIndex))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (win.controllers.count(id) != 0)
        return;
    if (SDL_GameController* c = SDL_GameControllerOpen(deviceIndex); c != nullptr)
        win.controllers[id] = c;
}

void CloseController(SDL_JoystickID id) {
    Window& win = shared.win;
    const auto it = win.controllers.find(id);
    if (it == win.controllers.end())
        return;
    SDL_GameControllerClose(it->second);
    win.controllers.erase(it);
}

bool HandleEvent(const SDL_Event& e) {
    if (e.type == shared.wakeEventType) {
        shared.wakePending = false;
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
            if (e.type == SDL_TEXTINPUT && shared.report.on)
                shared.report.typed.emplace_back(e.text.text);
            return false;
    }
}

}  // namespace window_backend
