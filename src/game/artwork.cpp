#include "game/artwork.h"

#include <string>

#include "graphics/draw.h"
#include "graphics/sprite.h"
#include "graphics/text.h"
#include "images/import.h"

std::array<ColourValue, 8> colourTable{};
std::array<SpriteBuffer, 32> spriteBank{};

namespace {

// Top-left corner of sprite k on the sheet: five cells to a row, but the
// second row holds only the floor and the block.
void SpriteCell(int k, int16_t& x, int16_t& y) {
    int column = 0, row = 0;
    if (k < 5) {
        column = k;
    } else if (k < 7) {
        column = k - 5;
        row = 1;
    } else {
        column = (k - 7) % 5;
        row = 2 + (k - 7) / 5;
    }
    x = static_cast<int16_t>(10 * column);
    y = static_cast<int16_t>(10 * row);
}

}  // namespace

void LoadArtwork() {
    // Both pictures pass through the active page only to be sampled; the
    // next screen clears it.
    std::string palette = "./graphics/palette.bmp";
    LoadImage(palette, 0, 0);
    for (int16_t i = 0; i < 8; ++i)
        colourTable[static_cast<size_t>(i)] = GetPixel(i, 0);

    std::string sheet = "./graphics/graphics.bmp";
    LoadImage(sheet, 0, 0);
    SetTransparentColour(GetPixel(0, 0));
    for (int k = 0; k < 32; ++k) {
        int16_t x = 0, y = 0;
        SpriteCell(k, x, y);
        GetSpriteToArray(x, y, static_cast<int16_t>(x + 9), static_cast<int16_t>(y + 9),
                         spriteBank[static_cast<size_t>(k)]);
    }
}

void PrintGameText(int16_t x, int16_t y, const std::string& text, ColourValue background) {
    PrintText(x, y, text, colourTable[2], background);
}
