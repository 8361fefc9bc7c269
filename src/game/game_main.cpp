// The program's game flow: wires the platform to the game, then starts it.
#include "game/game_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/menu.h"
#include "game/play.h"
#include "graphics/video.h"
#include "images/export.h"
#include "platform/platform.h"

namespace {

// The page on display, for the headless "screenshot" command: the display
// start line says which page it is.
void WriteShownPage(const std::string& path) {
    const uint32_t height = GetScreenHeight();
    const auto page = static_cast<int16_t>(height == 0 ? 0 : PlatformGetDisplayStart() / height);
    if (!WritePageBmp(path, page)) {
        std::fprintf(stderr, "screenshot %s: %s\n", path.c_str(), std::strerror(errno));
    }
}

// Closing the window or the end of a script ends the game the orderly way.
void Quit() {
    ShutDown();
}

}  // namespace

void GameMain() {
    PlatformSetQuitHandler(Quit);
    PlatformSetScreenshotWriter(WriteShownPage);
    PlatformRegisterStat("passes", &playCounters.passes);
    PlatformRegisterStat("physics steps", &playCounters.physicsSteps);
    PlatformRegisterStat("animation ticks", &playCounters.animationTicks);
    PlatformRegisterStat("gravity ticks", &playCounters.gravityTicks);
    PlatformRegisterStat("time units", &playCounters.timeUnits);
    PlatformRegisterStat("frames drawn", &playCounters.framesDrawn);
    PlatformRegisterStat("play ms", &playCounters.playMilliseconds);

    InitGame(1);
    MainLoop();
}
