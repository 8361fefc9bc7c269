// Pixel rows for the image reader and writer, and the row converters.
//
// Row buffers hold pixels in the stored form of the current format. Sizes of
// the caller's buffers are passed so that no row can run past them.
#pragma once

#include <cstddef>
#include <cstdint>

// Leaves out the pixels equal to the transparent key, when one is set.
void PutRow(int16_t y, int16_t x1, int16_t x2, const uint8_t* source, size_t sourceSize);
// Puts every pixel, whatever the key: for rows known to hold none of it.
void PutRowOpaque(int16_t y, int16_t x1, int16_t x2, const uint8_t* source, size_t sourceSize);
// count lines from y down, each as PutRowOpaque would put it, the source
// rows following each other in source: one call for a whole picture.
void PutRowsOpaque(int16_t y, int16_t x1, int16_t x2, int16_t count, const uint8_t* source,
                   size_t sourceSize);
void GetRow(int16_t y, int16_t x1, int16_t x2, uint8_t* destination, size_t destinationSize);

// destination must hold count x bytesPerPixel bytes; source count x 3 bytes.
void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count);
// table holds 256 packed pixel values; source count bytes.
void ConvertIndexedRow(const int32_t* table, uint8_t* destination, const uint8_t* source,
                       uint16_t count);
// table holds 16 packed pixel values; source (count + 1) / 2 bytes.
void ConvertNibbleRow(const int32_t* table, uint8_t* destination, const uint8_t* source,
                      uint16_t count);

uint16_t RotateLeft16(uint16_t value, int16_t count);
