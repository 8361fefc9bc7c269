// Presenting, both halves of it: the game thread's conversion of the page
// into a frame, only as often as something may have changed, and the main
// thread's upload, scaling and drawing of it. Its own file because the
// conversion's state is the game thread's alone and nothing else reads it.
#include "backends/window/window_present.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "backends/services.h"
#include "backends/window/window_fit.h"
#include "backends/window/window_pace.h"
#include "backends/window/window_state.h"

namespace window_backend {
namespace {

constexpr uint64_t kFrameInterval = 16000000;  // ns between conversions, about 60 a second

// The page as last converted, and what it was converted from.
struct Converted {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    uint64_t changes = 0;  // PageChanges() then; 0: nothing converted yet
    bool full = false;
};

// Game thread only.
Converted converted;
std::vector<uint32_t> outgoing;   // converted, with the overlay: the next frame
std::vector<uint32_t> lastDrawn;  // the last frame sent with an overlay on it
bool overlayShown = false;
uint64_t lastCapture = 0;
uint64_t lookedAt = 0;         // PlatformNanos at the last look at the picture
uint64_t lookedAtOverlay = 0;  // PortOverlayVersion() then
// Whether the look after the wait that just ended is to be taken (the
// present hook's): only after a wake for the picture itself, or in a
// playback, which shows its pages after its own wait.
bool lookAfterWait = true;

// A frame is converted only when something may have been drawn since the
// last one, and handed over by swapping buffers, not copying them.
void Capture() {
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
        Exchange& exchange = shared.exchange;
        std::lock_guard<std::mutex> lock(exchange.mutex);
        exchange.frame.swap(outgoing);
        exchange.width = converted.width;
        exchange.height = converted.height;
        exchange.frameNew = true;
    }
    WakeMainThread();
}

}  // namespace

void CaptureIfDue() {
    if (lookAfterWait) {
        Capture();
    } else {
        lookAfterWait = true;  // for the next call, whoever makes it
    }
}

// The picture the pass just drew is converted and handed over as its wait
// begins, not after the sleep: the main thread, woken for it, may take the
// game thread's core for its upload and presentation (milliseconds on a busy
// machine), and the pass after the wake would come that much late, losing a
// physics step past a tick or part of a time unit for good. A frame drawn
// within a frame interval of the last look is shown a frame interval after
// that look, unless the game's own deadline comes within kNearDeadline of
// it: it then waits for the wait after that deadline's pass. When nothing
// was drawn or changed over the picture since the last look, the sleep lasts
// until the game's own deadline (the next tick it watches, or only a key
// while it watches keys alone) or the next change the port makes by itself
// (a hint appearing, a message going): the window adds no wake of its own,
// and an idle game wakes for nothing.
void WindowWait(uint64_t deadline) {
    const PlatformInputTap* tap = InputTap();
    const bool playback = tap != nullptr && tap->replayWait != nullptr;
    if (!playback)
        Capture();
    const uint64_t now = ClockNow();
    const uint64_t clock = PlatformNanos();
    const uint64_t change = PortOverlayChangesAt(lookedAt);
    const bool pending =
        PageChanges() != converted.changes || PortSettings().viewFull != converted.full ||
        PortOverlayVersion() != lookedAtOverlay || (change != 0 && change <= clock);
    const WindowWaitPlan plan = PlanWindowWait(deadline, pending, lastCapture + kFrameInterval,
                                               change > clock ? now + (change - clock) : 0);
    if (plan.until > now)
        KeysSleep(std::chrono::nanoseconds(plan.until - now));
    // Woken by a key before its time, the next wait looks.
    lookAfterWait = playback || (plan.forPicture && ClockNow() >= plan.until);
}

// Whole multiples of the picture while the window holds one; smaller than
// the picture (the whole page in a small window), scaled down to fit.
void UpdateScaling() {
    Window& win = shared.win;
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

void Upload(int width, int height) {
    Window& win = shared.win;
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
    Window& win = shared.win;
    Report& report = shared.report;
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

}  // namespace window_backend
