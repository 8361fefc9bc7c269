/*
 * Drives the game through a shell command and turns its files into values that tests can compare.
 * RunGame writes the script into the folder, runs the program there and waits, so screenshots and
 * stderr are complete when it returns. ReadPicture decodes a screenshot into top-down RGB rows,
 * which TextPage::Mismatches holds against a page of text drawn with the game's own font.
 * ScoresFile builds score file contents to store before a run or to expect after it. Unreadable or
 * undersized pictures are reported as test failures rather than exceptions.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "graphics/fonts.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Reads a little-endian number from its highest byte down: 80 02 in hex gives 0x02, then 0x0280,
// which is 640. The caller must make sure the bytes exist.
uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    }
    return value;
}

}  // namespace

RunResult RunGame(const GameFolder& folder, const std::string& script, const RunOptions& options) {
    WriteBytes(folder / "script.txt", script);
    // The script and output names are relative, so the program has to start inside the folder; a
    // relative binary path would be looked up from there too.
    std::string command = "cd " + Quote(folder.Path().string()) + " && ";
    // The shell takes NAME=value as an assignment only ahead of the command word, so these come
    // before the prefix. The prefix program inherits them and passes them on.
    if (!options.level.empty())
        command += "PLIMBO_TEST_LEVEL=" + Quote(options.level) + " ";
    if (!options.modes.empty())
        command += "PLIMBO_TEST_MODES=" + Quote(options.modes) + " ";
    if (options.drawEveryPass)
        command += "PLIMBO_TEST_DRAW=every ";
    for (const auto& word : options.prefix)
        command += Quote(word) + " ";
    command += Quote(options.binary) + " --headless --script script.txt --seed " +
               std::to_string(options.seed);
    for (const auto& word : options.args)
        command += " " + Quote(word);
    command += " > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    RunResult result;
    // Stays -1 when the shell could not be run or was itself ended by a signal.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.errors = ReadBytes(folder / "stderr.txt");
    return result;
}

Picture ReadPicture(const fs::path& path) {
    const std::string b = ReadBytes(path);
    Picture picture;
    // 54 bytes are the 14-byte file header and a 40-byte info header, enough for every field read
    // below.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        ADD_FAILURE() << path << " is not a BMP file";
        return picture;
    }
    const uint32_t offBits = Le(b, 10, 4);
    const auto width = static_cast<int32_t>(Le(b, 18, 4));
    const auto height = static_cast<int32_t>(Le(b, 22, 4));
    const uint32_t bitCount = Le(b, 28, 2);
    const uint32_t compression = Le(b, 30, 4);
    const uint32_t headerSize = Le(b, 14, 4);
    const int rows = height < 0 ? -height : height;
    if (compression != 0 || (bitCount != 8 && bitCount != 24) || width <= 0 || rows == 0) {
        ADD_FAILURE() << path << ": unexpected BMP layout";
        return picture;
    }
    // BMP rows are padded to a multiple of 4 bytes: 101 pixels of 8 bits take 104 bytes.
    const size_t rowSize = (static_cast<size_t>(width) * (bitCount / 8) + 3) / 4 * 4;
    if (offBits + rowSize * static_cast<size_t>(rows) > b.size()) {
        ADD_FAILURE() << path << " is cut short";
        return picture;
    }
    // The size is set only after all the checks, so a rejected file comes back as 0 x 0.
    picture.width = width;
    picture.height = rows;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
    const size_t palette = 14 + headerSize;
    for (int y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: with 480 rows, y = 0 is file row
        // 479. A negative height means top row first.
        const int fileRow = height < 0 ? y : rows - 1 - y;
        const size_t row = offBits + rowSize * static_cast<size_t>(fileRow);
        for (int x = 0; x < width; ++x) {
            size_t at = row + static_cast<size_t>(x) * (bitCount / 8);
            // An 8-bit pixel is an index into 4-byte palette entries. From here on both formats
            // read blue, green, red at the same offset.
            if (bitCount == 8)
                at = palette + 4 * static_cast<uint8_t>(b[at]);
            picture.pixels[static_cast<size_t>(y) * width + x] = {static_cast<uint8_t>(b[at + 2]),
                                                                  static_cast<uint8_t>(b[at + 1]),
                                                                  static_cast<uint8_t>(b[at])};
        }
    }
    return picture;
}

void TextPage::Print(int x, int y, const std::string& text, bool opaque) {
    const uint8_t* font = FontTable(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // Each glyph is 16 bytes, one per row, so 'A' (65) starts at byte 1040. The cast keeps
        // characters above 127 from giving a negative offset.
        const uint8_t* glyph = font + 16 * static_cast<uint8_t>(text[i]);
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 8; ++col) {
                const int px = x + 8 * static_cast<int>(i) + col;
                const int py = y + row;
                // Text running off the page is clipped, not wrapped.
                if (px < 0 || py < 0 || px >= page_.width || py >= page_.height)
                    continue;
                // The highest bit is the leftmost pixel.
                const bool ink = (glyph[row] & (0x80 >> col)) != 0;
                auto& pixel = page_.pixels[static_cast<size_t>(py) * page_.width + px];
                if (ink) {
                    pixel = ink_;
                } else if (opaque) {
                    pixel = Rgb{0, 0, 0};
                }
            }
        }
    }
}

// Both corners are inclusive and must lie on the 640 x 480 page, as only the screenshot's size is
// checked. The -1 for a small screenshot can't pass for a count of zero.
int TextPage::Mismatches(const Picture& screen, int x1, int y1, int x2, int y2) const {
    if (screen.width < page_.width || screen.height < page_.height) {
        ADD_FAILURE() << "the screenshot is " << screen.width << " x " << screen.height;
        return -1;
    }
    int count = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            const Rgb& want = page_.At(x, y);
            const Rgb& got = screen.At(x, y);
            for (int c = 0; c < 3; ++c) {
                // A channel cut to 5 bits loses its low three, at most 7, so a difference of 8
                // still passes.
                if (std::abs(want[c] - got[c]) > 8) {
                    ++count;
                    // A pixel counts once, however many channels differ.
                    break;
                }
            }
        }
    }
    return count;
}

std::string ScoresFile(const std::vector<Entry>& classic, const std::vector<Entry>& oneScreen) {
    std::string file;
    for (const auto* table : {&classic, &oneScreen}) {
        for (const Entry& entry : *table) {
            std::string name = entry.name;
            // Pads short names with blanks and cuts long ones: "Longername9" becomes "Longerna".
            name.resize(8, ' ');
            file += name + "\r\n";
            // The blank stands where a minus sign would: 700 gives " 700 " and -5 gives "-5 ".
            file += (entry.score < 0 ? "" : " ") + std::to_string(entry.score) + " \r\n";
        }
    }
    return file;
}

}  // namespace e2e
