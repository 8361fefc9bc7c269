// Drawing BMP files, and the images inside icon and cursor files, onto the
// active page with their top-left pixel at (x, y).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// fileName is the caller's variable: a name without any "." gains ".bmp".
// A missing file ends the program with "File not found"; a file of the wrong
// kind with "Unknown type." after a key press.
void LoadImage(std::string& fileName, int16_t x, int16_t y);

// Receives each converted row exactly as LoadImage would hand it to PutRow.
using ImageRowSink =
    std::function<void(int16_t y, int16_t x1, int16_t x2, const uint8_t* pixels, size_t size)>;

// Does everything LoadImage does (same checks, same fatal paths, same palette
// programming) but hands the rows to sink instead of PutRow. Returns false
// when the image was drawn some other way (1-bit images go through DrawLine
// and are drawn on the page directly), so a caller that keeps the rows knows
// it cannot replay them.
bool LoadImageRows(std::string& fileName, int16_t x, int16_t y, const ImageRowSink& sink);

// The decoder alone, on a file name as given (no ".bmp" added): it reads and
// draws like LoadImageRows but leaves a picture of the wrong kind to its
// caller, drawing nothing. A file that cannot be opened or read is still
// fatal.
enum class ImageResult {
    kRows,           // drawn through sink (or nothing to draw)
    kDrawnDirectly,  // a 1-bit picture, drawn on the page without sink
    kUnknownType,    // not a picture of its name's kind
};
ImageResult DecodeImageRows(const std::string& fileName, int16_t x, int16_t y,
                            const ImageRowSink& sink);
