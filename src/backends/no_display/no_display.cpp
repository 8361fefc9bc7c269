// The display of a program built to play headless only (plimbo-headless,
// which a board verifies with): it links no SDL, so it starts without
// loading SDL's libraries, and it says so when asked for a window.
#include <cstdio>

#include "backends/services.h"

namespace {

int NoDisplayRun(void (*)()) {
    std::fprintf(stderr,
                 "plimbo: this program plays headless only (--headless); the window is "
                 "plimbo's\n");
    return 2;
}

PlatformBackend MakeNoDisplay() {
    PlatformBackend b;
    b.name = "no display";
    b.run = NoDisplayRun;
    return b;
}

const PlatformBackend noDisplay = MakeNoDisplay();

}  // namespace

const PlatformBackend& DisplayBackend() {
    return noDisplay;
}
