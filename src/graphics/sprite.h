// Sprites: rectangles captured from the active page and put back with a key.
//
// A sprite buffer is width-1 and height-1 as little-endian 16-bit words, then
// the pixel rows in the stored form of the current format. Every operation is
// told the size of the caller's buffer and never reads or writes beyond it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/video.h"

void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer, size_t bufferSize);
// Leaves out the pixels equal to the transparent key, when one is set.
void PutSprite(int16_t x, int16_t y, const uint8_t* buffer, size_t bufferSize);
// Puts every pixel, whatever the key: for sprites known to hold none of it,
// which then take the plain block copy.
void PutSpriteOpaque(int16_t x, int16_t y, const uint8_t* buffer, size_t bufferSize);
// count sprites of one size side by side from (x, y), the k-th at x + k x
// width, every pixel put: the same picture as PutSpriteOpaque for each, with
// the run clipped and its lines located once (a map row's floor and blocks).
// Each buffer holds bufferSize bytes.
void PutSpriteRunOpaque(int16_t x, int16_t y, const uint8_t* const* buffers, size_t count,
                        size_t bufferSize);
void SetTransparentColour(ColourValue colour);

template <size_t N>
void GetSpriteToArray(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      std::array<uint16_t, N>& array) {
    GetSprite(x1, y1, x2, y2, reinterpret_cast<uint8_t*>(array.data()), N * sizeof(uint16_t));
}

template <size_t N>
void PutSpriteFromArray(int16_t x, int16_t y, const std::array<uint16_t, N>& array) {
    PutSprite(x, y, reinterpret_cast<const uint8_t*>(array.data()), N * sizeof(uint16_t));
}

template <size_t N>
void PutSpriteOpaqueFromArray(int16_t x, int16_t y, const std::array<uint16_t, N>& array) {
    PutSpriteOpaque(x, y, reinterpret_cast<const uint8_t*>(array.data()), N * sizeof(uint16_t));
}
