// The pictures drawn by program rather than from a pixel map.
#pragma once

#include <map>
#include <string>

#include "tools/artwork/picture.h"
#include "tools/artwork/sources.h"

// The 320 x 200 night scene behind the playfield: dim and low in contrast so
// that tiles, ball and status display stay easy to read over it.
Picture DrawBackground();

// A banner of width x height with the text centred on it. Its rounded
// corners are the transparent key, so the final frame shows around them.
// False when the text needs a glyph the font lacks or does not fit.
bool DrawBanner(const std::map<char, Glyph>& font, const std::string& text, int width, int height,
                Picture& banner, std::string& error);
