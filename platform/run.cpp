// Placeholder entry until the back ends exist.
#include "platform/platform.h"

namespace {
PlatformOptions options;
}

const PlatformOptions& PlatformGetOptions() { return options; }

int PlatformRun(int, char**, void (*gameMain)()) {
    gameMain();
    return 0;
}
