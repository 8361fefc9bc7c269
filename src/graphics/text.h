// Text in the built-in 8 x 8, 8 x 14 and 8 x 16 character sets.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/video.h"

void SelectFont(int16_t set);  // 0: 8 x 8, 1: 8 x 16, 2: 8 x 14
void DrawText(int16_t x, int16_t y, const char* text, ColourValue foreground,
              ColourValue background);
void PrintText(const int16_t& x, const int16_t& y, const std::string& text,
               const ColourValue& foreground, const ColourValue& background);
