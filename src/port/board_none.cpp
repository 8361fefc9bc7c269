// The page has no board client here: it talks to its board with fetch
// (web/board.js), and the game's module sends nothing.
#include "port/board.h"

void InstallBoardClient() {
    SetBoardClient(nullptr);
}
