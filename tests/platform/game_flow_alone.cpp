// Links the game's flow against the machine and the port alone, with no back
// end: the build of this program is the check that the flow needs none (its
// CMake target names nothing else). Run, it only says so.
#include <cstdio>
#include <cstring>

#include "game/game_main.h"

int main(int argc, char** argv) {
    // Never taken by the test; it keeps the whole flow in the link.
    if (argc > 1 && std::strcmp(argv[1], "--play") == 0)
        GameMain();
    std::puts("the game flow links without a back end");
    return 0;
}
