// Prints a text in one of the character sets as '#' and '.' rows, to look at
// the glyphs without a screen: font_preview SET TEXT...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/fonts.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SET TEXT...\n", argv[0]);
        return 2;
    }
    const auto set = static_cast<int16_t>(std::atoi(argv[1]));
    const uint8_t* table = FontTable(set);
    const int height = FontGlyphHeight(set);
    if (table == nullptr) {
        std::fprintf(stderr, "no character set %d\n", set);
        return 2;
    }
    for (int arg = 2; arg < argc; ++arg) {
        const std::string text = argv[arg];
        for (int row = 0; row < height; ++row) {
            std::string line;
            for (unsigned char code : text) {
                const uint8_t bits = table[code * height + row];
                for (int k = 0; k < 8; ++k) {
                    line += (bits & (0x80 >> k)) ? '#' : '.';
                }
            }
            std::puts(line.c_str());
        }
        std::puts("");
    }
    return 0;
}
