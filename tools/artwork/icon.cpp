/*
 * Turns the top-left 10 x 10 cell of the sprite sheet into an icon, either as enlarged pixels or
 * as SVG text; both read the sheet directly and leave key pixels transparent.
 */
#include "tools/artwork/icon.h"

#include <cstdio>

Picture DrawIcon(const Picture& sheet, int size) {
    constexpr int kCell = 10;
    // Size 48 gives factor 4 and margin (48 - 40) / 2 = 4; a size below 10 gives factor 0 and an
    // icon of key pixels alone.
    const int factor = size / kCell;
    const int margin = (size - kCell * factor) / 2;
    Picture icon(size, size, kKey);
    for (int y = 0; y < kCell * factor; ++y)
        for (int x = 0; x < kCell * factor; ++x)
            icon.At(margin + x, margin + y) = sheet.At(x / factor, y / factor);
    return icon;
}

std::string DrawIconSvg(const Picture& sheet) {
    constexpr int kCell = 10;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 10 10\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell;) {
            // The run ends at a colour change or the cell's edge, and x then skips past it, key
            // runs included.
            const Rgb c = sheet.At(x, y);
            int run = 1;
            while (x + run < kCell && sheet.At(x + run, y) == c)
                ++run;
            if (!(c == kKey)) {
                char rect[128];
                std::snprintf(rect, sizeof rect,
                              "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" "
                              "fill=\"#%02x%02x%02x\"/>\n",
                              x, y, run, c.r, c.g, c.b);
                svg += rect;
            }
            x += run;
        }
    }
    return svg + "</svg>\n";
}
