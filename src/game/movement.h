// Tile lookup and ball movement with collision.
#pragma once

#include <cstdint>

enum Direction : int16_t { kDirUp = 1, kDirRight = 2, kDirDown = 3 };

// The code of the cell under map pixel (x, y); negative coordinates count as 0.
int16_t TileAt(int16_t x, int16_t y);
// Pixels the ball can move in direction this physics step (0 or more), taking
// the pickups on the way; -2 for an unknown direction. Moves nothing itself.
int16_t MoveBall(int16_t direction);
