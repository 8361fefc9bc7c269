// Running the game headless in a temporary folder, and reading what it wrote.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game_copy.h"

namespace e2e {

// A temporary working folder with a copy of the game's artwork and data,
// removed again at the end.
using GameFolder = test_support::GameCopy;
using test_support::ReadBytes;
using test_support::WriteBytes;

struct RunResult {
    int status = -1;
    std::string errors;  // what the program wrote to stderr
};

struct RunOptions {
    std::string binary = PLIMBO_BINARY;
    std::string level;           // PLIMBO_TEST_LEVEL for the test-level build
    std::string modes;           // PLIMBO_TEST_MODES for the test-level build
    bool drawEveryPass = false;  // PLIMBO_TEST_DRAW=every for the test-level build
    uint32_t seed = 1;
    std::vector<std::string> prefix;  // e.g. strace and its options
    std::vector<std::string> args;    // more options, after the others
};

// Runs the game headless in folder on the given script.
RunResult RunGame(const GameFolder& folder, const std::string& script,
                  const RunOptions& options = {});

// An uncompressed 8- or 24-bit BMP as rows of red, green, blue, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::array<uint8_t, 3>> pixels;

    const std::array<uint8_t, 3>& At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x];
    }
};
// Fails the calling test (and returns an empty picture) when unreadable.
Picture ReadPicture(const std::filesystem::path& path);

// The texts the game draws, laid out with its own 8 x 16 character set on a
// black page, to compare with a screenshot.
class TextPage {
  public:
    using Rgb = std::array<uint8_t, 3>;
    explicit TextPage(Rgb ink) : ink_(ink) {
        page_.width = 640;
        page_.height = 480;
        page_.pixels.assign(640 * 480, Rgb{0, 0, 0});
    }
    // Opaque text paints its cells black behind the ink; transparent text
    // sets only the ink.
    void Print(int x, int y, const std::string& text, bool opaque);
    // How many pixels of the rectangle differ from the screenshot by more
    // than the 16-bit rounding of a colour.
    int Mismatches(const Picture& screen, int x1, int y1, int x2, int y2) const;

  private:
    Rgb ink_;
    Picture page_;
};

// The score file's bytes for ten entries a table, Classic first.
struct Entry {
    std::string name;  // stored as 8 characters
    int32_t score;
};
std::string ScoresFile(const std::vector<Entry>& classic, const std::vector<Entry>& oneScreen);

}  // namespace e2e
