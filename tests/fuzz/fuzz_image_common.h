// What the image-reader fuzz targets share: the bytes go to a file under a
// name of the wanted kind, and the reader draws it on a small page whose pixel
// format and position the input's size chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Loads data as a file whose name ends in extension (".bmp", ".ico").
void FuzzLoadImage(const uint8_t* data, size_t size, const char* extension);
