// The PNG writer for the desktop icons: 8-bit RGBA, the transparent key
// written as fully transparent pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/artwork/picture.h"

std::vector<uint8_t> EncodePng(const Picture& picture);
