// Taking the pickups under the ball's four corners.
#pragma once

#include <cstdint>

// (x, y): map pixel of the ball's top-left corner at the position tried.
void CollectPickups(int16_t x, int16_t y);
