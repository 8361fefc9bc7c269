// The colour table and the sprite bank, sampled once from the artwork.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "graphics/video.h"

using SpriteBuffer = std::array<uint16_t, 105>;  // a 10 x 10 sprite at up to 16 bits

extern std::array<ColourValue, 8> colourTable;
extern std::array<SpriteBuffer, 32> spriteBank;

// Loads palette.bmp and graphics.bmp, samples the colours, sets the
// transparent key and cuts the 32 sprites.
void LoadArtwork();

// Every text the game draws is in colour 2 of the table; background -1 is
// transparent.
void PrintGameText(int16_t x, int16_t y, const std::string& text, ColourValue background);
