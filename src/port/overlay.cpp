#include "port/overlay.h"

#include <algorithm>

namespace {

constexpr uint32_t kInk = 0xFFFFFFFFu;

// Halves each channel: the picture stays visible behind the text.
uint32_t Darken(uint32_t p) {
    return 0xFF000000u | ((p >> 1) & 0x7F7F7Fu);
}

}  // namespace

void DrawOverlayText(uint32_t* pixels, int width, int height, int x, int y, const std::string& text,
                     int scale, const uint8_t* font) {
    if (font == nullptr || text.empty())
        return;
    const int margin = 2;
    const int boxRight = x + static_cast<int>(text.size()) * 8 * scale + margin;
    const int boxBottom = y + 8 * scale + margin;
    for (int py = std::max(0, y - margin); py < std::min(height, boxBottom); ++py) {
        for (int px = std::max(0, x - margin); px < std::min(width, boxRight); ++px) {
            uint32_t& p = pixels[static_cast<size_t>(py) * width + px];
            p = Darken(p);
        }
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = font + static_cast<uint8_t>(text[i]) * 8;
        const int gx = x + static_cast<int>(i) * 8 * scale;
        for (int row = 0; row < 8 * scale; ++row) {
            const int py = y + row;
            if (py < 0 || py >= height)
                continue;
            const uint8_t bits = glyph[row / scale];
            for (int col = 0; col < 8 * scale; ++col) {
                const int px = gx + col;
                if (px >= 0 && px < width && (bits & (0x80 >> (col / scale))) != 0)
                    pixels[static_cast<size_t>(py) * width + px] = kInk;
            }
        }
    }
}

bool DrawOverlay(uint32_t* pixels, int width, int height, const OverlayState& state, uint64_t now,
                 const uint8_t* font) {
    if (font == nullptr || width <= 0 || height <= 0)
        return false;
    bool drawn = false;
    if (state.paused) {
        // Large and in the middle: nobody should think the game has hung.
        const std::string text = "Paused";
        const int scale = width >= 200 ? 2 : 1;
        const int w = static_cast<int>(text.size()) * 8 * scale;
        DrawOverlayText(pixels, width, height, (width - w) / 2, (height - 8 * scale) / 2, text,
                        scale, font);
        drawn = true;
    }
    if (state.waitHint) {
        // Small, in the bottom right corner, clear of the picture's middle.
        const std::string text = state.hintKey + " to continue";
        const int w = static_cast<int>(text.size()) * 8;
        DrawOverlayText(pixels, width, height, width - w - 4, height - 12, text, 1, font);
        drawn = true;
    }
    if (!state.board.empty()) {
        // Right of the table's scores (which end near x = 160), on the line
        // of its title, so no entry is covered.
        const int w = static_cast<int>(state.board.size()) * 8;
        DrawOverlayText(pixels, width, height, std::max(4, width - w - 4), 4, state.board, 1, font);
        drawn = true;
    }
    if (!state.message.empty() && now < state.messageUntil) {
        // A long path shows its end, which is the part that differs.
        const size_t fits = static_cast<size_t>(std::max(1, (width - 8) / 8));
        std::string text = state.message;
        if (text.size() > fits && fits > 3)
            text = "..." + text.substr(text.size() - (fits - 3));
        DrawOverlayText(pixels, width, height, 4, 4, text, 1, font);
        drawn = true;
    }
    return drawn;
}
