/*
 * The key table's storage, constant-initialised, so the defaults are there before any code runs.
 */
#include "game/keys.h"

GameKeys gameKeys = kDefaultGameKeys;
