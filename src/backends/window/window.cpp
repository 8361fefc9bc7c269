// The window back end. The main thread owns SDL: events, the window, the
// renderer and presentation (vsync'd, so it may block for a frame). The game's
// flow runs on a thread of its own and never waits for the display: inside
// PlatformWait it takes the key events the main thread queued, and about once
// a display frame converts the page on display into a staging frame that the
// main thread uploads and presents. The main thread never touches video
// memory; the game thread calls nothing of SDL but SDL_PushEvent (which SDL
// allows from any thread), to wake the main thread (WakeMainThread).
//
// This file is the back end's record, the two threads' start and end, and
// the main thread's loop, which serves the exchange with the others: opening
// the window (window_open.cpp), its events (window_events.cpp), presenting
// (window_present.cpp) and sound (window_audio.cpp), none of which calls
// back into it.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "backends/services.h"
#include "backends/window/sdl_input.h"
#include "backends/window/window_audio.h"
#include "backends/window/window_events.h"
#include "backends/window/window_open.h"
#include "backends/window/window_present.h"
#include "backends/window/window_state.h"

namespace window_backend {
namespace {

std::thread::id mainThread;

// The exit hooks have run on the game thread; the main thread closes the
// window and ends the process while this thread stays out of the way.
void HandOverExit(int status, const std::string& message, const std::string& detail) {
    if (std::this_thread::get_id() == mainThread)
        return;
    {
        Exchange& exchange = shared.exchange;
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

// Runs until the game asks to end; returns its status, message and detail.
void MainLoop(int& status, std::string& message, std::string& detail) {
    Exchange& exchange = shared.exchange;
    Window& win = shared.win;
    Report& report = shared.report;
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
            if (exchange.exitRequested) {
                status = exchange.status;
                message = exchange.message;
                detail = exchange.detail;
                return;
            }
            FollowTextInput();
            if (exchange.frameNew) {
                exchange.frameNew = false;
                win.frame.swap(exchange.frame);
                width = exchange.width;
                height = exchange.height;
                frameNew = true;
            }
        }
        // Opening a device can take tens of milliseconds (a sound server's
        // answer); under the lock, the game thread's next frame would wait
        // for it and its pass come that much late. The rest needs nothing
        // of the exchange.
        ServeAudioRest();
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
        // SDL, and so the connection to the X server, stays up until the box
        // is answered: a server that resets as its last client leaves (one
        // started for this game alone) would drop the box's own connection
        // as it opened, and the player would see nothing at all.
        // Nothing answers a quit request while the box waits: a quit signal
        // ends the process at once, as it would any program stuck for it.
        EndOnSignals();
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Plimbo error", text.c_str(), nullptr) !=
            0) {
            // Said on standard error above already; say why there is no box.
            std::fprintf(stderr, "plimbo: no message box: %s\n", SDL_GetError());
        }
        SDL_Quit();
        FinishProcess(status, "", "");
    }
    SDL_Quit();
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
}  // namespace window_backend

const PlatformBackend& DisplayBackend() {
    return window_backend::window;
}
