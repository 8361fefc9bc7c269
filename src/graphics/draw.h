// Pixels, page clear, boxes and patterned lines on the active page, clipped.
#pragma once

#include <cstdint>

#include "graphics/video.h"

void PutPixel(int16_t x, int16_t y, ColourValue colour);
ColourValue GetPixel(int16_t x, int16_t y);  // -1 outside the page
void ClearPage(ColourValue colour);
void DrawRowSpan(int16_t y, int16_t x1, int16_t x2, ColourValue colour);
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour);
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour);
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour, int16_t style);
