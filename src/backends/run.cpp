// The program's back ends: headless when the command line says so, otherwise
// the one that shows the game, which is whichever the build linked (a window,
// or a browser page).
#include "backends/services.h"

int PlatformRun(int argc, char** argv, void (*gameMain)()) {
    InstallBoardClient();
    static const PlatformBackend* const kBackends[] = {&HeadlessBackend(), &DisplayBackend()};
    return PlatformRunWith(argc, argv, gameMain, kBackends, 2);
}
