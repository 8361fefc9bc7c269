// The options screen: opened with O (the gamepad's Y) on the title menu and
// drawn over the presented picture, never into the game's pages. It changes
// the port's settings (volume, sound, text, window, pause on focus loss, the
// wait hint, keeping recordings, every key binding); each change applies at
// once where it can and is written back as the settings file always is.
//
// It lives on the key path: while open it takes every key, so the game's
// menu beneath sees none. The keys it takes are recorded like any other, so
// a playback opens it and makes the same changes at the same moments (the
// bindings it starts from are the recording's): what a recording must hold
// of a change made mid-session is the keys that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Puts the options screen on the port's key path (PortSetKeyScreen).
void InstallOptionsScreen();
// A key event as the flow receives it; true when the options screen took it.
bool OptionsScreenKey(uint8_t scanCode, bool down);
// What it shows, one line a row, and which row is marked.
std::vector<std::string> OptionsScreenLines(int& marked);
