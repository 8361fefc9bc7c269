/*
 * Parses three line-based text formats into a picture, a colour list and a font. Each reader loads
 * the whole file through ReadLines, passes over lines that Skipped accepts, and stops at the first
 * bad line with a "path:line: " message. ReadPixelMap builds its result locally and hands it over
 * at the end, while ReadColourList and ReadFont add to the caller's container as they go, so a
 * failure there can leave earlier entries behind.
 */
#include "tools/artwork/sources.h"

#include <fstream>
#include <sstream>

namespace {

// Blank and comment lines are kept, so index n + 1 is the line number in the file.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        // A leftover '\r' would break the exact match on "sheet" and the check on glyph rows.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

bool Skipped(const std::string& line) {
    // Comments start with "# "; a lone "#" may be a glyph row.
    return line.find_first_not_of(" \t") == std::string::npos || line.rfind("# ", 0) == 0;
}

// Reads three numbers and leaves the rest of the stream unread, which is what permits a trailing
// note.
bool ParseRgb(std::istringstream& in, Rgb& colour) {
    int r = -1, g = -1, b = -1;
    if (!(in >> r >> g >> b))
        return false;
    // The range check must precede the narrowing to uint8_t, where 256 would wrap to 0.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return false;
    colour = Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
    return true;
}

}  // namespace

bool ReadPixelMap(const std::string& path, Picture& picture, std::string& error) {
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error))
        return false;
    std::map<char, Rgb> legend;
    std::vector<std::string> rows;
    bool inRows = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = path + ":" + std::to_string(n + 1) + ": ";
        if (Skipped(line))
            continue;
        if (!inRows) {
            if (line == "sheet") {
                inRows = true;
                continue;
            }
            // Skipped has ruled out empty lines, so line[0] and substr(1) are valid. "a 10 20 30
            // wall" maps 'a' to (10, 20, 30).
            std::istringstream in(line.substr(1));
            Rgb colour;
            if (!ParseRgb(in, colour)) {
                error = where + "legend line needs a character and three values 0..255";
                return false;
            }
            if (!legend.emplace(line[0], colour).second) {
                error = where + "character given twice";
                return false;
            }
            continue;
        }
        std::string row;
        for (char c : line) {
            if (c == ' ')
                continue;
            if (!legend.count(c)) {
                error = where + "character '" + std::string(1, c) + "' is not in the legend";
                return false;
            }
            row += c;
        }
        // Widths are compared without blanks, so "ab cd" and "abcd" both count as 4.
        if (!rows.empty() && row.size() != rows[0].size()) {
            error = where + "row length differs from the first row";
            return false;
        }
        rows.push_back(row);
    }
    // Also catches a file without a "sheet" line.
    if (rows.empty()) {
        error = path + ": no rows";
        return false;
    }
    // Every row is now equally long and holds only legend characters, so the indexing stays in
    // range and legend.at cannot throw.
    picture = Picture(int(rows[0].size()), int(rows.size()), Rgb{});
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.At(x, y) = legend.at(rows[y][x]);
    return true;
}

// Appends to colours without clearing it; a file with no entries succeeds.
bool ReadColourList(const std::string& path, std::vector<Rgb>& colours, std::string& error) {
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error))
        return false;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (Skipped(lines[n]))
            continue;
        std::istringstream in(lines[n]);
        Rgb colour;
        if (!ParseRgb(in, colour)) {
            error = path + ":" + std::to_string(n + 1) + ": needs three values 0..255";
            return false;
        }
        colours.push_back(colour);
    }
    return true;
}

bool ReadFont(const std::string& path, std::map<char, Glyph>& font, std::string& error) {
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error))
        return false;
    Glyph* current = nullptr;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = path + ":" + std::to_string(n + 1) + ": ";
        if (Skipped(line))
            continue;
        if (line.rfind("glyph ", 0) == 0) {
            const std::string name = line.substr(6);
            // '\0' marks a bad name, either empty or longer than one character.
            const char c = name == "space" ? ' ' : name.size() == 1 ? name[0] : '\0';
            if (c == '\0') {
                error = where + "a glyph is named by one character or \"space\"";
                return false;
            }
            // The pointer stays valid as more glyphs are added, because std::map never moves its
            // elements.
            current = &font[c];
            continue;
        }
        // A null current means a row came before the first "glyph" line.
        if (!current || line.find_first_not_of(".#") != std::string::npos) {
            error = where + "glyph rows hold only '.' and '#'";
            return false;
        }
        // The first row fixes the width that later rows must match.
        if (current->rows.empty())
            current->width = int(line.size());
        if (int(line.size()) != current->width) {
            error = where + "glyph rows differ in length";
            return false;
        }
        current->rows.push_back(line);
    }
    return true;
}
