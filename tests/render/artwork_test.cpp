// The shipped pictures and what LoadArtwork takes from them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "graphics/video.h"
#include "tests/render/render_fixture.h"

namespace render_test {
namespace {

class ArtworkTest : public RenderTest {};

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops the rest: 0x203040 gives 4, 12
// and 8, packed as 0x2188. Colours that differ only in the dropped bits pack to the same word.
uint16_t Pack565(uint32_t rgb) {
    return uint16_t((((rgb >> 16) & 0xFF) >> 3) << 11 | (((rgb >> 8) & 0xFF) >> 2) << 5 |
                    ((rgb & 0xFF) >> 3));
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    // Rows run from the top down, as ReadBmp24 stores them. Nothing checks the range, so a test
    // asserts the size before it reads far into a picture.
    uint32_t At(int x, int y) const { return rgb[size_t(y * width + x)]; }
};

Picture Read(const std::string& name) {
    Picture p;
    // A failed read is recorded but the test goes on, because ASSERT macros can return only from
    // void functions.
    EXPECT_TRUE(ReadBmp24(SourceGraphics() + "/" + name, p.width, p.height, p.rgb)) << name;
    return p;
}

// Top-left corners of the 32 sprites on the sheet, in index order.
const int kCells[32][2] = {{0, 0},   {10, 0},  {20, 0},  {30, 0},  {40, 0},  {0, 10},  {10, 10},
                           {0, 20},  {10, 20}, {20, 20}, {30, 20}, {40, 20}, {0, 30},  {10, 30},
                           {20, 30}, {30, 30}, {40, 30}, {0, 40},  {10, 40}, {20, 40}, {30, 40},
                           {40, 40}, {0, 50},  {10, 50}, {20, 50}, {30, 50}, {40, 50}, {0, 60},
                           {10, 60}, {20, 60}, {30, 60}, {40, 60}};

TEST_F(ArtworkTest, SpritesAreCutFromTheirCellsWithTheSheetsKey) {
    const Picture sheet = Read("graphics.bmp");
    ASSERT_GE(sheet.width, 50);
    ASSERT_GE(sheet.height, 70);
    // The sheet names its own key: the colour of its top-left pixel.
    EXPECT_EQ(videoMode.transparentKey, Pack565(sheet.At(0, 0)));
    for (int k = 0; k < 32; ++k) {
        const SpriteBuffer& sprite = spriteBank[size_t(k)];
        // The first two words hold width and height less one, so 9 stands for 10 pixels. The
        // pixels follow from word 2, row by row.
        EXPECT_EQ(sprite[0], 9);
        EXPECT_EQ(sprite[1], 9);
        // Counting first gives one failure for each bad sprite instead of up to a hundred.
        int wrong = 0;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i)
                wrong += sprite[2 + size_t(j * 10 + i)] !=
                         Pack565(sheet.At(kCells[k][0] + i, kCells[k][1] + j));
        EXPECT_EQ(wrong, 0) << "sprite " << k;
    }
}

TEST_F(ArtworkTest, NoVisibleSpritePixelTurnsIntoTheKey) {
    const Picture sheet = Read("graphics.bmp");
    const uint32_t key = sheet.At(0, 0);
    for (int k = 0; k < 32; ++k) {
        int visible = 0;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                const uint32_t c = sheet.At(kCells[k][0] + i, kCells[k][1] + j);
                // Transparency is decided here on the full 24 bits, before any are dropped.
                if (c == key)
                    continue;
                ++visible;
                // A near miss of the key can still pack to it: 0xF800F8 and 0xFF00FF both become
                // 0xF81F. Such a pixel would be skipped in drawing and leave a hole.
                EXPECT_NE(Pack565(c), Pack565(key)) << "sprite " << k << " pixel " << i << "," << j;
            }
        EXPECT_GT(visible, 0) << "sprite " << k << " is empty";
    }
}

TEST_F(ArtworkTest, ColourTableIsThePalettesFirstEightPixels) {
    const Picture palette = Read("palette.bmp");
    ASSERT_GE(palette.width, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(PackColour(colourTable[size_t(i)]), Pack565(palette.At(i, 0))) << i;
}

TEST_F(ArtworkTest, PaletteGivesEightDistinctColoursThatShowOnBlack) {
    // The set drops duplicates, so a size of 8 means that no two entries are equal.
    std::set<ColourValue> distinct(colourTable.begin(), colourTable.end());
    EXPECT_EQ(distinct.size(), 8u);
    for (ColourValue c : colourTable) {
        EXPECT_NE(c, 0);
        EXPECT_NE(PackColour(c), videoMode.transparentKey);
    }
    // Text colour: bright in every channel (5-6-5 bits).
    const ColourValue text = colourTable[2];
    // Red starts at bit 16, green at bit 8 and blue at bit 0. The limits are about three quarters
    // of each range: 24 of 31, and 48 of 63 for the wider green.
    EXPECT_GE((text >> 16) & 31, 24);
    EXPECT_GE((text >> 8) & 63, 48);
    EXPECT_GE(text & 31, 24);
}

TEST_F(ArtworkTest, PicturesFitWhereTheyAreDrawn) {
    const uint32_t key = Read("graphics.bmp").At(0, 0);
    const Picture background = Read("bground2.bmp");
    EXPECT_EQ(background.width, 320);
    EXPECT_EQ(background.height, 200);
    // Drawn every frame with the key in force: no pixel may vanish.
    for (uint32_t c : background.rgb)
        ASSERT_NE(Pack565(c), Pack565(key));
    // The end-screen pictures go at (100, 50) inside the panel (75, 50)-(245, 150).
    for (const char* name : {"lcomp.bmp", "timeup.bmp"}) {
        const Picture p = Read(name);
        EXPECT_GT(p.width, 0) << name;
        // The last column drawn is 100 + width - 1, so a picture may be at most 146 wide; by the
        // same sum below, at most 101 high.
        EXPECT_LE(100 + p.width - 1, 245) << name;
        EXPECT_LE(50 + p.height - 1, 150) << name;
    }
}

}  // namespace
}  // namespace render_test
