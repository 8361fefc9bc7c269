// Placeholder until the game exists: a test picture.
#include "game/game_main.h"

#include "platform/platform.h"

void GameMain() { PlatformExit(0); }
