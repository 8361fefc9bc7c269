// Hands out the character sets by the set numbers the video BIOS used.
#include "graphics/fonts.h"

const uint8_t* FontTable(int16_t set) {
    switch (set) {
        case 0:
            return fontTable8x8.data();
        case 1:
            return fontTable8x16.data();
        case 2:
            return fontTable8x14.data();
        default:
            return nullptr;
    }
}

int16_t FontGlyphHeight(int16_t set) {
    switch (set) {
        case 0:
            return 8;
        case 1:
            return 16;
        case 2:
            return 14;
        default:
            return 0;
    }
}
