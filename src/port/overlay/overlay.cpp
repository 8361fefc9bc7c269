#include "port/overlay/overlay.h"

#include <algorithm>

namespace {

constexpr uint32_t kInk = 0xFFFFFFFFu;
// The game's texts reach down to here (its status strip's 8 x 16 text).
constexpr int kPlayAreaBottom = 210;
constexpr int kLineStep = 12;

// Halves each channel: the picture stays visible behind the text.
uint32_t Darken(uint32_t p) {
    return 0xFF000000u | ((p >> 1) & 0x7F7F7Fu);
}

// One paragraph broken greedily after blanks and slashes; a word longer than
// a line is cut where the line ends.
std::vector<std::string> Wrap(const std::string& text, size_t columns) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(" /", start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string word = text.substr(start, end - start);
        start = end;
        if (line.size() + word.size() > columns && !line.empty()) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        }
        while (word.size() > columns) {
            lines.push_back(word.substr(0, columns));
            word.erase(0, columns);
        }
        line += word;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> FitLines(const std::string& text, size_t columns, size_t maxLines) {
    columns = std::max<size_t>(columns, 5);
    maxLines = std::max<size_t>(maxLines, 1);
    std::vector<std::string> paragraphs;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        paragraphs.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (paragraphs.size() > maxLines) {
        // The last paragraphs give way; the last line kept says so.
        paragraphs.resize(maxLines);
        paragraphs.back() += " ...";
    }
    std::vector<std::vector<std::string>> wrapped;
    size_t total = 0;
    for (const std::string& p : paragraphs) {
        wrapped.push_back(Wrap(p, columns));
        total += wrapped.back().size();
    }
    if (total > maxLines) {
        // Each paragraph one line, the lines left over to the first ones;
        // a paragraph with too few is shortened in its middle.
        size_t spare = maxLines - paragraphs.size();
        for (size_t k = 0; k < paragraphs.size(); ++k) {
            const size_t allowed = 1 + std::min(spare, wrapped[k].size() - 1);
            spare -= allowed - 1;
            if (wrapped[k].size() <= allowed)
                continue;
            const std::string& p = paragraphs[k];
            const size_t room = allowed * columns - 3;
            const std::string shortened =
                p.substr(0, room / 2) + "..." + p.substr(p.size() - (room - room / 2));
            wrapped[k].clear();
            for (size_t at = 0; at < shortened.size(); at += columns)
                wrapped[k].push_back(shortened.substr(at, columns));
        }
    }
    std::vector<std::string> lines;
    for (const std::vector<std::string>& w : wrapped)
        lines.insert(lines.end(), w.begin(), w.end());
    return lines;
}

std::vector<std::string> KeysLines(const std::vector<std::string>& entries, size_t columns) {
    const auto join = [&entries](size_t from, size_t to, const char* between) {
        std::string line;
        for (size_t k = from; k < to; ++k)
            line += (k == from ? "" : between) + entries[k];
        return line;
    };
    if (entries.empty())
        return {};
    for (const char* between : {" | ", "|"}) {
        if (std::string line = join(0, entries.size(), between); line.size() <= columns)
            return {line};
    }
    const size_t half = (entries.size() + 1) / 2;
    return {join(0, half, " | "), join(half, entries.size(), " | ")};
}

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
    if (!state.panel.empty()) {
        // Over everything, the picture dimmed beneath: the game waits.
        for (int i = 0; i < width * height; ++i)
            pixels[i] = Darken(Darken(pixels[i]));
        const int step = std::min(10, height / static_cast<int>(state.panel.size() + 1));
        // A row too long for the picture is shortened in its middle, so
        // what it is and what it ends with both stay in sight.
        const size_t columns = static_cast<size_t>(std::max(1, (width - 8) / 8 - 2));
        for (size_t k = 0; k < state.panel.size(); ++k) {
            const std::string mark = static_cast<int>(k) == state.panelMarked ? "> " : "  ";
            DrawOverlayText(pixels, width, height, 4, 4 + step * static_cast<int>(k),
                            mark + FitLines(state.panel[k], columns, 1).front(), 1, font);
        }
        return true;
    }
    if (state.paused) {
        // Large and in the middle: nobody should think the game has hung.
        const std::string text = "Paused";
        const int scale = width >= 200 ? 2 : 1;
        const int w = static_cast<int>(text.size()) * 8 * scale;
        DrawOverlayText(pixels, width, height, (width - w) / 2, (height - 8 * scale) / 2, text,
                        scale, font);
        drawn = true;
    }
    const bool messageDue = !state.message.empty() && now < state.messageUntil;
    if (state.waitHint && !messageDue) {
        // Small, in the bottom right corner, clear of the picture's middle.
        const std::string text = state.hintKey + " to continue";
        const int w = static_cast<int>(text.size()) * 8;
        DrawOverlayText(pixels, width, height, width - w - 4, height - 12, text, 1, font);
        drawn = true;
    }
    if (state.howToPlay && !messageDue) {
        // Centred on the line above the wait hint, under the play area, so
        // the ball and the tiles ahead of it stay in sight.
        const std::string text = "Hold " + state.jumpKey + " to charge, let go to jump";
        const int w = static_cast<int>(text.size()) * 8;
        DrawOverlayText(pixels, width, height, std::max(4, (width - w) / 2), height - 24, text, 1,
                        font);
        drawn = true;
    }
    if (!state.board.empty()) {
        // Under the table's ten entries (which end near y = 125), in lines
        // that end just above the line of the wait hint and the messages,
        // so neither covers the other and no entry is covered.
        const size_t columns = static_cast<size_t>(std::max(1, (width - 8) / 8));
        const std::vector<std::string> lines = FitLines(state.board, columns, 3);
        int y = height - 12 - kLineStep * static_cast<int>(lines.size());
        for (const std::string& line : lines) {
            DrawOverlayText(pixels, width, height, 4, y, line, 1, font);
            y += kLineStep;
        }
        drawn = true;
    }
    if (!state.daily.empty() && !messageDue && !state.waitHint) {
        // In the bottom left corner, clear of the play area; a message or
        // the wait hint takes the line meanwhile.
        DrawOverlayText(pixels, width, height, 4, height - 12, state.daily, 1, font);
        drawn = true;
    }
    if (!state.menuKeys.empty() && !messageDue) {
        // Along the bottom, centred, under the menu's own lines; a message
        // takes the bottom line meanwhile.
        const size_t columns = static_cast<size_t>(std::max(1, (width - 8) / 8));
        std::vector<std::string> lines = KeysLines(state.menuKeys, columns);
        if (!state.menuHint.empty())
            lines.insert(lines.begin(), state.menuHint);
        int y = height - 12 - kLineStep * (static_cast<int>(lines.size()) - 1);
        for (const std::string& line : lines) {
            const int w = static_cast<int>(line.size()) * 8;
            DrawOverlayText(pixels, width, height, std::max(4, (width - w) / 2), y, line, 1, font);
            y += kLineStep;
        }
        drawn = true;
    }
    if (!state.marker.empty()) {
        // Small, in a top corner: the picture is a replay, not a game. The
        // left one in play (the score panel holds the right), the right one
        // on the other screens, whose titles start at the left.
        const int w = static_cast<int>(state.marker.size()) * 8;
        DrawOverlayText(pixels, width, height, state.markerRight ? width - w - 4 : 4, 4,
                        state.marker, 1, font);
        drawn = true;
    }
    if (messageDue) {
        // Under the play area, clear of the score panel at the top right and
        // of the status strip, in as many lines as fit there (the hint gives
        // way meanwhile).
        const size_t columns = static_cast<size_t>(std::max(1, (width - 8) / 8));
        const int room = std::max(1, std::min(4, (height - kPlayAreaBottom) / kLineStep));
        const std::vector<std::string> lines =
            FitLines(state.message, columns, static_cast<size_t>(room));
        int y = height - 12 - kLineStep * (static_cast<int>(lines.size()) - 1);
        for (const std::string& line : lines) {
            DrawOverlayText(pixels, width, height, 4, y, line, 1, font);
            y += kLineStep;
        }
        drawn = true;
    }
    return drawn;
}
