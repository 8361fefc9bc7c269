// Program entry: the platform parses the command line and runs the game.
#include "game/game_main.h"
#include "port/entry.h"

int main(int argc, char** argv) {
    return PlatformRun(argc, argv, GameMain);
}
