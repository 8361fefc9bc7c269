// What the files of the window back end share: the hand-over between the
// game's thread and the main thread, the window's SDL objects, and the lines
// it reports. Each file keeps the rest of its state to itself (sound in
// window_audio.cpp, the converted page in window_present.cpp).
//
// The files call one another in one direction only: the loop (window.cpp)
// calls opening (window_open.cpp), events, presenting and sound; opening
// calls events, presenting and sound; events call presenting; and every one
// of them calls window_state.cpp, which calls none of them.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backends/services.h"

namespace window_backend {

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

// The window and what is on it. Main thread only.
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
};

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

struct Shared {
    Exchange exchange;
    Uint32 wakeEventType = 0;
    std::atomic<bool> wakePending{false};
    Window win;
    Report report;
};

extern Shared shared;

// Any thread: the main thread looks at the exchange (one wake pending at most).
void WakeMainThread();

// A report line, when reports are on.
void ReportLine(const std::string& what);

}  // namespace window_backend
