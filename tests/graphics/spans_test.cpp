// The span forms of drawing (a run of sprites side by side, a block of rows,
// a band of rows with sprites over them, solid straight lines and outlines
// as spans and columns) leave video memory
// and the bank window exactly as drawing them piece by piece or point by
// point does: at every edge, in every format, and where the record claims
// more lines than video memory holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "graphics/band.h"
#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/video.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using SpansTest = GraphicsTest;

constexpr int16_t kWidth = 40, kHeight = 30;

struct Result {
    std::vector<uint8_t> memory;
    uint16_t window;
    bool operator==(const Result&) const = default;
};

// Draws on a page full of a pattern and returns what memory holds afterwards.
Result After(const std::function<void()>& draw) {
    const size_t size = PlatformVideoMemorySize();
    for (size_t i = 0; i < size; ++i)
        Memory()[i] = static_cast<uint8_t>(i * 31 + 7);
    videoMode.windowPosition = 0xABCD;
    draw();
    return Result{BytesAt(0, size), videoMode.windowPosition};
}

// Where a run or a block starts: inside, cut by each edge (between two of its
// sprites and inside one), beyond the page, and on a page whose last lines lie
// past the end of video memory.
struct Place {
    int16_t x, y;
    bool pastMemory;
};
constexpr Place kPlaces[] = {{3, 4, false},   {-4, 2, false}, {-10, 5, false}, {-25, 6, false},
                             {17, 7, false},  {30, 3, false}, {5, -6, false},  {5, 26, false},
                             {-60, 0, false}, {41, 0, false}, {0, 31, false},  {0, -12, false},
                             {-3, 24, true},  {12, 29, true}};

// Lines 4 KB apart, so that a page spans two banks and the window tells the
// last byte drawn; past memory, a one-page mode whose record claims more lines.
void Prepare(const Place& place, int16_t depth) {
    UseMode(kWidth, kHeight, depth, 4096, place.pastMemory ? 1 : 2);
    if (place.pastMemory) {
        videoMode.lastPage = 1;
        SetActivePage(0);
        videoMode.height = kHeight + 20;
        videoMode.clipBottom = kHeight + 20;
    }
}

TEST_F(SpansTest, RunOfSpritesDrawsWhatEachSpriteDraws) {
    for (int16_t depth : kAllDepths) {
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(testing::Message() << depth << " bits at " << place.x << ", " << place.y);
            Prepare(place, depth);
            const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
            // Three different 10 x 10 sprites.
            std::vector<std::vector<uint8_t>> sprites(3, std::vector<uint8_t>(4 + 100 * bpp));
            for (size_t k = 0; k < sprites.size(); ++k) {
                sprites[k][0] = sprites[k][2] = 9;
                for (size_t i = 4; i < sprites[k].size(); ++i)
                    sprites[k][i] = static_cast<uint8_t>(k * 64 + i);
            }
            const uint8_t* buffers[] = {sprites[0].data(), sprites[1].data(), sprites[2].data(),
                                        sprites[1].data()};
            const size_t size = sprites[0].size();
            const Result each = After([&] {
                for (int k = 0; k < 4; ++k)
                    PutSpriteOpaque(static_cast<int16_t>(place.x + 10 * k), place.y, buffers[k],
                                    size);
            });
            EXPECT_EQ(After([&] { PutSpriteRunOpaque(place.x, place.y, buffers, 4, size); }), each);
        }
    }
}

TEST_F(SpansTest, BlockOfRowsDrawsWhatEachRowDraws) {
    for (int16_t depth : kAllDepths) {
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(testing::Message() << depth << " bits at " << place.x << ", " << place.y);
            Prepare(place, depth);
            const size_t rowBytes = 25 * static_cast<size_t>(videoMode.bytesPerPixel);
            // Eight rows of 25 pixels, the ends given in either order; a source
            // that holds all of them and one that ends inside the sixth.
            for (size_t held : {8 * rowBytes, 5 * rowBytes + 3}) {
                std::vector<uint8_t> source(held);
                for (size_t i = 0; i < source.size(); ++i)
                    source[i] = static_cast<uint8_t>(i * 13 + 1);
                for (bool reversed : {false, true}) {
                    const int16_t x1 = reversed ? place.x + 24 : place.x;
                    const int16_t x2 = reversed ? place.x : place.x + 24;
                    const Result each = After([&] {
                        for (size_t r = 0; r < 8 && r * rowBytes < held; ++r)
                            PutRowOpaque(static_cast<int16_t>(place.y + r), x1, x2,
                                         source.data() + r * rowBytes, held - r * rowBytes);
                    });
                    EXPECT_EQ(After([&] {
                                  PutRowsOpaque(place.y, x1, x2, 8, source.data(), source.size());
                              }),
                              each)
                        << held << (reversed ? " reversed" : "");
                }
            }
        }
    }
}

// A band of ten rows of 25 pixels from place, with sprites over it: beside
// each other, apart, over either end of the rows and past them, keyed and
// opaque, with and without a key in force; and the bands that cannot go as
// one (a sprite of another height, sprites on top of each other, a source
// short of a row, no sprites) still draw what their pieces draw.
TEST_F(SpansTest, BandDrawsWhatItsRowsAndThenItsSpritesDraw) {
    struct Layout {
        const char* name;
        std::vector<int> at;  // each sprite's column from the band's left end
        size_t tallRows;      // rows of the third sprite (10: as tall as the band)
        bool shortSource;
    };
    const Layout layouts[] = {{"side by side", {0, 10, 20}, 10, false},
                              {"apart, past both ends", {-7, 6, 19, 31}, 10, false},
                              {"wholly outside the rows", {-30, 40}, 10, false},
                              {"one", {8}, 10, false},
                              {"a shorter sprite", {0, 10, 20}, 6, false},
                              {"on top of each other", {2, 7, 12}, 10, false},
                              {"a source short of a row", {0, 10}, 10, true},
                              {"no sprites", {}, 10, false}};
    for (int16_t depth : kAllDepths) {
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(testing::Message() << depth << " bits at " << place.x << ", " << place.y);
            Prepare(place, depth);
            const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
            const size_t rowBytes = 25 * bpp;
            std::vector<uint8_t> source(10 * rowBytes);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = static_cast<uint8_t>(i * 13 + 1);
            // 10 x 10 sprites, every third pixel of the key's bytes; the
            // buffer holds 10 rows whatever the header says.
            const size_t size = 4 + 100 * bpp;
            std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(size));
            for (size_t k = 0; k < buffers.size(); ++k) {
                buffers[k][0] = 9;
                buffers[k][2] = 9;
                for (size_t i = 4; i < size; ++i)
                    buffers[k][i] =
                        (i - 4) / bpp % 3 == 0 ? 0x21 : static_cast<uint8_t>(k * 64 + i);
            }
            const int32_t key =
                bpp == 4 ? 0x21212121 : static_cast<int32_t>(0x212121u >> (8 * (3 - bpp)));
            for (const Layout& layout : layouts) {
                buffers[2][2] = static_cast<uint8_t>(layout.tallRows - 1);
                std::vector<BandSprite> sprites;
                for (size_t k = 0; k < layout.at.size(); ++k)
                    sprites.push_back(BandSprite{buffers[k].data(),
                                                 static_cast<int16_t>(place.x + layout.at[k]),
                                                 k % 2 == 1});
                const size_t held = layout.shortSource ? source.size() - 1 : source.size();
                for (int32_t transparent : {key, -1}) {
                    SCOPED_TRACE(testing::Message()
                                 << layout.name << (transparent < 0 ? ", no key" : ", keyed"));
                    videoMode.transparentKey = transparent;
                    const int16_t x2 = static_cast<int16_t>(place.x + 24);
                    const Result pieces = After([&] {
                        PutRowsOpaque(place.y, place.x, x2, 10, source.data(), held);
                        for (const BandSprite& sprite : sprites) {
                            if (sprite.keyed) {
                                PutSprite(sprite.x, place.y, sprite.buffer, size);
                            } else {
                                PutSpriteOpaque(sprite.x, place.y, sprite.buffer, size);
                            }
                        }
                    });
                    EXPECT_EQ(After([&] {
                                  PutBand(place.y, x2, place.x, 10, source.data(), held,
                                          sprites.data(), sprites.size(), size);
                              }),
                              pieces);
                }
            }
            videoMode.transparentKey = -1;
        }
    }
}

TEST_F(SpansTest, StraightLinesAndOutlinesDrawTheirPointsInOrder) {
    struct Line {
        int16_t x1, y1, x2, y2;
    };
    // Level and upright, both directions, cut by every edge, wholly outside,
    // one point, and an outline of each shape.
    const Line lines[] = {{2, 3, 30, 3},    {30, 3, 2, 3},   {-5, 0, 50, 0},   {50, 29, -5, 29},
                          {-9, -1, 50, -1}, {7, 2, 7, 20},   {7, 20, 7, 2},    {0, -5, 0, 40},
                          {39, 40, 39, -5}, {40, 0, 40, 10}, {12, 12, 12, 12}, {3, 5, 9, 5}};
    for (int16_t depth : kAllDepths) {
        for (const Place& place : {Place{0, 0, false}, Place{0, 0, true}}) {
            SCOPED_TRACE(testing::Message()
                         << depth << " bits" << (place.pastMemory ? ", past memory" : ""));
            Prepare(place, depth);
            for (const Line& l : lines) {
                SCOPED_TRACE(testing::Message() << l.x1 << "," << l.y1 << " to " << l.x2 << ","
                                                << l.y2 + (place.pastMemory ? 20 : 0));
                const int16_t y1 = l.y1 + (place.pastMemory && l.y1 > 20 ? 20 : 0);
                const int16_t y2 = l.y2 + (place.pastMemory && l.y2 > 20 ? 20 : 0);
                const Result points = After([&] {
                    const int dx = l.x2 > l.x1 ? 1 : l.x2 < l.x1 ? -1 : 0;
                    const int dy = y2 > y1 ? 1 : y2 < y1 ? -1 : 0;
                    const int n = std::abs(l.x2 - l.x1) + std::abs(y2 - y1);
                    for (int i = 0; i <= n; ++i)
                        PutPixel(static_cast<int16_t>(l.x1 + i * dx),
                                 static_cast<int16_t>(y1 + i * dy), 5);
                });
                EXPECT_EQ(After([&] { DrawLine(l.x1, y1, l.x2, y2, 5, -1); }), points);
                // The outline with these corners: top, the sides line by line, bottom.
                const int16_t left = std::min(l.x1, l.x2), right = std::max(l.x1, l.x2);
                const int16_t top = std::min(l.y1, l.y2),
                              low = std::max<int16_t>(std::max(l.y1, l.y2), int16_t(top + 6));
                const Result outline = After([&] {
                    DrawRowSpan(top, left, right, 6);
                    for (int16_t y = top + 1; y < low; ++y) {
                        PutPixel(left, y, 6);
                        if (right != left)
                            PutPixel(right, y, 6);
                    }
                    DrawRowSpan(low, left, right, 6);
                });
                EXPECT_EQ(After([&] { DrawBox(right, low, left, top, 6); }), outline);
            }
        }
    }
}

}  // namespace
}  // namespace graphics_test
