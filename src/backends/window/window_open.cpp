// Opening and closing the window: SDL's video on a driver that shows
// something, a window of the size the settings and the screen allow, its
// renderer and icon. Its own file because it runs once at each end, apart
// from the loop and from everything that happens while the window is open.
#include "backends/window/window_open.h"

#include <SDL.h>

#include <cstdint>
#include <string>

#include "backends/services.h"
#include "backends/window/window_audio.h"
#include "backends/window/window_events.h"
#include "backends/window/window_fit.h"
#include "backends/window/window_present.h"
#include "backends/window/window_state.h"

namespace window_backend {
namespace {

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
    SDL_SetWindowIcon(shared.win.window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace

bool OpenWindow(const PlatformOptions& o, std::string& error) {
    Window& win = shared.win;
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
    shared.wakeEventType = SDL_RegisterEvents(1);
    shared.report.on = SDL_getenv("PLIMBO_WINDOW_REPORT") != nullptr;
    return true;
}

void CloseWindow() {
    Window& win = shared.win;
    CloseAudioDevice();
    while (!win.controllers.empty())
        CloseController(win.controllers.begin()->first);
    if (win.texture != nullptr)
        SDL_DestroyTexture(win.texture);
    SDL_DestroyRenderer(win.renderer);
    SDL_DestroyWindow(win.window);
}

}  // namespace window_backend
