// The built-in character sets, drawn by this project.
#pragma once

#include <cstdint>

// The glyph table of a set (0: 8 x 8, 1: 8 x 16, 2: 8 x 14): 256 glyphs of
// glyphHeight bytes each, one byte per pixel row, the top bit leftmost.
// Codes outside 32..126 are blank. nullptr for an unknown set.
const uint8_t* FontTable(int16_t set);
int16_t FontGlyphHeight(int16_t set);
