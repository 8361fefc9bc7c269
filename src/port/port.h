// What this port adds around the game, for the game's flow and the back
// ends: the player's settings (port/settings/config.h) as the command line left
// them, the keys bound to each action, pause and the other texts over the
// picture, screenshots, and the keys that act everywhere (mute, screenshot).
// None of it changes the game's rules or its pages. Each part is declared
// by the library that keeps it; this header gathers them for the game.
#pragma once

#include <string>

#include "port/hot_keys.h"
#include "port/overlay/over_picture.h"
#include "port/overlay/screenshots.h"
#include "port/settings/in_force.h"

// The game's writer of the page as shown (GameContract::writeScreenshot),
// which the headless "screenshot FILE" command calls; nullptr: none.
void (*PortScreenshotWriter())(const std::string& path);
