// Readers for the text sources of the artwork. Each returns false and fills
// error when the text is malformed, so a typo never yields a silent picture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/artwork/picture.h"

// A legend ("c r g b  note" lines) up to a line "sheet", then rows of pixel
// characters. Blanks inside a row are ignored (they separate the cells);
// blank lines and comments (lines starting with "# ") are skipped.
bool ReadPixelMap(const std::string& path, Picture& picture, std::string& error);

// Lines of "r g b  note"; the colours in order.
bool ReadColourList(const std::string& path, std::vector<Rgb>& colours, std::string& error);

// "glyph C" (or "glyph space") then the glyph's rows of "." and "#".
struct Glyph {
    int width = 0;
    std::vector<std::string> rows;
};
bool ReadFont(const std::string& path, std::map<char, Glyph>& font, std::string& error);
