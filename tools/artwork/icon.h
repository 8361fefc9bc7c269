// The program's icon: the ball sprite, every pixel an equal square block.
#pragma once

#include <string>

#include "tools/artwork/picture.h"

// The ball of the sprite sheet (its top-left cell) on a size x size square,
// enlarged by the largest whole factor that fits and centred; the rest is
// the transparent key. Whole factors keep the edges as sharp as the sprite.
Picture DrawIcon(const Picture& sheet, int size);

// The same ball as a scalable SVG: one square of the view box for each pixel
// of the sprite (runs of a colour along a row as one rectangle), drawn with
// sharp edges, the key left transparent.
std::string DrawIconSvg(const Picture& sheet);
