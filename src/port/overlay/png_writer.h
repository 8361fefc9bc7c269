// Pictures as PNG files, through libpng: what the window shows, for the
// player's screenshots (F12) and the headless "screenshot NAME.png".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Writes width x height pixels of 0xAARRGGBB (alpha ignored) as an 8-bit RGB
// PNG to path, replacing it. False with a message; a failed write leaves no
// file behind.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              std::string& error);

// Like WritePng into folder/plimbo-YYYYMMDD-HHMMSS.png (local time of when),
// never over an existing file: a second picture in the same second gets
// "-2", "-3", ... Makes the folder when missing. Returns the path written, ""
// with error set on failure.
std::string WriteNewPng(const std::string& folder, std::time_t when, const uint32_t* pixels,
                        int width, int height, std::string& error);

// Where the player's screenshots go: $XDG_DATA_HOME/plimbo/screenshots, or
// ~/.local/share/plimbo/screenshots; "" when neither variable gives one.
std::string ScreenshotFolder();
