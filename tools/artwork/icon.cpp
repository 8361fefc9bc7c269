#include "tools/artwork/icon.h"

Picture DrawIcon(const Picture& sheet, int size) {
    constexpr int kCell = 10;
    const int factor = size / kCell;
    const int margin = (size - kCell * factor) / 2;
    Picture icon(size, size, kKey);
    for (int y = 0; y < kCell * factor; ++y)
        for (int x = 0; x < kCell * factor; ++x)
            icon.At(margin + x, margin + y) = sheet.At(x / factor, y / factor);
    return icon;
}
