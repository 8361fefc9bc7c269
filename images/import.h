// Drawing BMP files, and the images inside icon and cursor files, onto the
// active page with their top-left pixel at (x, y).
#pragma once

#include <cstdint>
#include <string>

// fileName is the caller's variable: a name without any "." gains ".bmp".
// A missing file ends the program with "File not found"; a file of the wrong
// kind with "Unknown type." after a key press.
void LoadImage(std::string& fileName, int16_t x, int16_t y);
