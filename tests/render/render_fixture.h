// Shared set-up for the playfield and artwork tests: a scratch working
// folder holding copies of the game's pictures, the 640 x 480 x 16 mode, the
// artwork loaded, and a game state with the constants of a running game.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/video.h"

namespace render_test {

// The repository's graphics folder.
std::string SourceGraphics();

// A rectangle of the active page in stored pixel form, inclusive corners.
struct Grab {
    int16_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    std::vector<int32_t> pixels;
    int32_t At(int x, int y) const;
    bool operator==(const Grab&) const = default;
};
Grab GrabPage(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Mismatches between sprite k's visible pixels and the grab at (x, y); with
// under given, also where its transparent pixels do not show under.
int SpriteMismatches(const Grab& grab, int k, int x, int y, const Grab* under = nullptr);

// Whether the text-coloured pixels of the grab are exactly those that
// PrintText in colour 2 gives for these texts. Clears the page to compare.
struct PlacedText {
    std::string text;
    int x, y;
};
bool TextsDrawnAt(const Grab& grab, const std::vector<PlacedText>& texts);

// The background picture alone on a cleared page.
Grab BackgroundOnly(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

int32_t Stored(ColourValue colour);

// 24-bit BMP files of the tests' own: what the golden frames are kept in.
void WriteBmp24(const std::string& path, int width, int height,
                const std::vector<uint32_t>& rgb);  // 0xRRGGBB, top row first
bool ReadBmp24(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb);

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& Folder() const { return folder_; }

  private:
    std::string oldDir_;
    std::string folder_;
};

}  // namespace render_test
