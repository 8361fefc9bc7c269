// Pixels, page clear, boxes and lines, and their clipping.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/draw.h"
#include "graphics/video.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using DrawTest = GraphicsTest;
using Points = std::set<std::pair<int, int>>;

// The drawn (non-zero) pixels of page 0 of an 8-bit mode.
Points DrawnPoints() {
    // The whole page is scanned, but the test looks at just the first byte of each pixel. That
    // byte is the entire pixel at 8 bits, so tests that use this must draw with a non-zero colour.
    Points points;
    for (int y = 0; y < videoMode.height; ++y) {
        for (int x = 0; x < videoMode.width; ++x) {
            if (Memory()[OffsetOf(x, y)] != 0)
                points.insert({x, y});
        }
    }
    return points;
}

// Both corners are included, so Rectangle(2, 1, 4, 3) holds nine points. The corners must be given
// in order: with x1 > x2 or y1 > y2 the loops do not run and the set is empty.
Points Rectangle(int x1, int y1, int x2, int y2) {
    Points points;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x)
            points.insert({x, y});
    }
    return points;
}

// Bytes past the end of page 0 (page 1 here) that must never be drawn on.
bool SecondPageUntouched() {
    // UseMode offers two pages by default, so for a 10 by 6 mode without padding this checks bytes
    // 60 to 119.
    const size_t page = static_cast<size_t>(videoMode.height) * videoMode.bytesPerLine;
    for (size_t i = page; i < 2 * page; ++i) {
        if (Memory()[i] != 0)
            return false;
    }
    return true;
}

TEST_F(DrawTest, PixelsOutsideThePageAreSkippedAndReadAsNone) {
    UseMode(10, 6, 8);
    // One step past each edge, the far corner and the 16-bit limits. An unclipped (10, 0) would
    // land on offset 10, which is pixel (0, 1), and (0, 6) would land on the first byte of page 1;
    // the two checks after the loop catch one kind each.
    const std::pair<int16_t, int16_t> outside[] = {
        {-1, 0}, {10, 0}, {0, -1}, {0, 6}, {-32768, -32768}, {32767, 32767}, {10, 6},
    };
    for (auto [x, y] : outside) {
        PutPixel(x, y, 5);
        EXPECT_EQ(GetPixel(x, y), -1) << x << ", " << y;
    }
    EXPECT_TRUE(DrawnPoints().empty());
    EXPECT_TRUE(SecondPageUntouched());
    // The last and first pixels of the page must still be accepted, which guards against clipping
    // one pixel too early.
    PutPixel(9, 5, 5);
    PutPixel(0, 0, 6);
    EXPECT_EQ(DrawnPoints(), (Points{{9, 5}, {0, 0}}));
    EXPECT_EQ(GetPixel(9, 5), 5);
}

TEST_F(DrawTest, FillBoxInAnyCornerOrderIsClippedAtEveryEdge) {
    struct Case {
        int16_t x1, y1, x2, y2;
        Points expected;
    };
    // The last five boxes lie wholly outside and must draw nothing. Clamping both ends to the page
    // would be wrong there: columns -5 to -1 would turn into a line down column 0.
    const Case cases[] = {
        {2, 1, 4, 3, Rectangle(2, 1, 4, 3)},
        {4, 3, 2, 1, Rectangle(2, 1, 4, 3)},
        {4, 1, 2, 3, Rectangle(2, 1, 4, 3)},
        {5, 5, 5, 5, Rectangle(5, 5, 5, 5)},
        {-3, 2, 1, 2, Rectangle(0, 2, 1, 2)},
        {8, 0, 14, 1, Rectangle(8, 0, 9, 1)},
        {3, -5, 3, 0, Rectangle(3, 0, 3, 0)},
        {0, 4, 0, 40, Rectangle(0, 4, 0, 5)},
        {-32768, -32768, 32767, 32767, Rectangle(0, 0, 9, 5)},
        {-5, -5, -1, 3, {}},
        {10, 0, 20, 5, {}},
        {0, 6, 9, 6, {}},
        {0, -2, 9, -1, {}},
        {32767, 32767, 32767, 32767, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ", " << c.y1 << " - " << c.x2 << ", " << c.y2);
        // Switching mode again zeroes video memory, so no pixels from the previous case are
        // counted.
        UseMode(10, 6, 8);
        FillBox(c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(DrawnPoints(), c.expected);
        EXPECT_TRUE(SecondPageUntouched());
    }
}

TEST_F(DrawTest, DrawBoxOutlinesAndItsDegenerateForms) {
    struct Case {
        const char* what;
        int16_t x1, y1, x2, y2;
        Points expected;
    };
    // The full 5 by 4 rectangle less its 3 by 2 inside leaves the 14 border points.
    Points outline = Rectangle(1, 1, 5, 4);
    for (const auto& inner : Rectangle(2, 2, 4, 3))
        outline.erase(inner);
    // For the box from (-4, 2) to (9, 20) only the top side on row 2 and the right side in column
    // 9 are visible: 10 + 3 = 13 points. The left and bottom sides are off the page and must not
    // reappear along its edges.
    Points clipped = Rectangle(0, 2, 9, 5);
    for (const auto& inner : Rectangle(0, 3, 8, 5))
        clipped.erase(inner);
    const Case cases[] = {
        {"outline", 1, 1, 5, 4, outline},
        {"outline, corners swapped", 5, 4, 1, 1, outline},
        {"vertical line", 3, 1, 3, 4, Rectangle(3, 1, 3, 4)},
        {"horizontal line", 1, 2, 6, 2, Rectangle(1, 2, 6, 2)},
        {"one pixel", 7, 3, 7, 3, Rectangle(7, 3, 7, 3)},
        {"two rows", 2, 0, 4, 1, Rectangle(2, 0, 4, 1)},
        {"left and bottom beyond the page", -4, 2, 9, 20, clipped},
        {"entirely outside", 11, 1, 15, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMode(10, 6, 8);
        DrawBox(c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(DrawnPoints(), c.expected);
        EXPECT_TRUE(SecondPageUntouched());
    }
}

TEST_F(DrawTest, DrawRowSpanOrdersAndClipsItsEnds) {
    struct Case {
        int16_t y, x1, x2;
        Points expected;
    };
    // The first number is the row. A span that crosses an edge is cut there, as 7 to 300 becomes 7
    // to 9, while a row or span completely off the page leaves nothing.
    const Case cases[] = {
        {2, 3, 6, Rectangle(3, 2, 6, 2)},
        {2, 6, 3, Rectangle(3, 2, 6, 2)},
        {0, -9, 2, Rectangle(0, 0, 2, 0)},
        {5, 7, 300, Rectangle(7, 5, 9, 5)},
        {6, 0, 9, {}},
        {-1, 0, 9, {}},
        {3, -9, -1, {}},
        {3, 10, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << ": " << c.x1 << " - " << c.x2);
        UseMode(10, 6, 8);
        DrawRowSpan(c.y, c.x1, c.x2, 1);
        EXPECT_EQ(DrawnPoints(), c.expected);
    }
}

// The line's points in the order drawn: each point gets the next colour.
std::vector<std::pair<int, int>> LinePoints(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    std::vector<std::pair<int, int>> points;
    // The page must contain the whole line, since points clipped away would be missing from the
    // walk.
    UseMode(40, 40, 8);
    // All points get the same colour 1, so the order returned is that of the walk from (x1, y1)
    // and not read from video memory.
    DrawLine(x1, y1, x2, y2, 1, -1);
    const Points drawn = DrawnPoints();
    // Walk the drawn set from the start point, always to the unvisited neighbour.
    std::pair<int, int> at{x1, y1};
    Points left = drawn;
    // Erasing marks the point as visited. When no neighbour is found, the position stays on a
    // point already erased, so the next erase returns 0 and ends the loop; a start point that was
    // never drawn gives an empty list.
    while (left.erase(at) == 1) {
        points.push_back(at);
        bool moved = false;
        // The first neighbour found is taken. That is unambiguous for a thin line, because its
        // longer axis advances by one per point and the point after next is two away.
        for (int dy = -1; dy <= 1 && !moved; ++dy) {
            for (int dx = -1; dx <= 1 && !moved; ++dx) {
                if (left.count({at.first + dx, at.second + dy})) {
                    at = {at.first + dx, at.second + dy};
                    moved = true;
                }
            }
        }
    }
    // Leftover points mean a gap in the line or a stray pixel.
    EXPECT_TRUE(left.empty());
    return points;
}

TEST_F(DrawTest, DrawLinePointLists) {
    using List = std::vector<std::pair<int, int>>;
    struct Case {
        int16_t x1, y1, x2, y2;
        List expected;
    };
    // When the shorter axis is exactly halfway, the line steps away from its start. From (0, 0) to
    // (4, 1) the middle point is (2, 1), but drawn in reverse it is (2, 0), so swapping the ends
    // can change the pixels.
    const Case cases[] = {
        {0, 0, 0, 0, {{0, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {5, 5, 5, 1, {{5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}}},
        {3, 3, 0, 3, {{3, 3}, {2, 3}, {1, 3}, {0, 3}}},
        {10, 0, 7, 3, {{10, 0}, {9, 1}, {8, 2}, {7, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ", " << c.y1 << " - " << c.x2 << ", " << c.y2);
        EXPECT_EQ(LinePoints(c.x1, c.y1, c.x2, c.y2), c.expected);
    }
}

TEST_F(DrawTest, DrawLineStyleRepeatsEverySixteenPointsFromItsTopBit) {
    struct Case {
        int16_t style;
        Points expected;
    };
    // Bit 15 governs the first point. 0xA001 has bits 15, 13 and 0 set, giving points 0, 2 and 15,
    // then the same again from 16 and from 32 until the line ends at 39.
    const Case cases[] = {
        {static_cast<int16_t>(0x8000), {{0, 0}, {16, 0}, {32, 0}}},
        {static_cast<int16_t>(0xA001),
         {{0, 0}, {2, 0}, {15, 0}, {16, 0}, {18, 0}, {31, 0}, {32, 0}, {34, 0}}},
        {0, {}},
        {-1, Rectangle(0, 0, 39, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        UseMode(40, 4, 8);
        DrawLine(0, 0, 39, 0, 1, c.style);
        EXPECT_EQ(DrawnPoints(), c.expected);
    }
}

TEST_F(DrawTest, LinesReachingFarOutsideAreClippedPointByPoint) {
    UseMode(10, 6, 8);
    // These lines span 65,535 steps, more than a 16-bit signed value holds, so the stepping needs
    // wider arithmetic to hit the right pixels.
    DrawLine(-32768, 3, 32767, 3, 1, -1);
    DrawLine(4, -32768, 4, 32767, 1, -1);
    DrawLine(-32768, -32768, 32767, 32767, 2, -1);  // the diagonal through (0, 0)
    Points expected = Rectangle(0, 3, 9, 3);
    for (const auto& p : Rectangle(4, 0, 4, 5))
        expected.insert(p);
    for (int i = 0; i < 6; ++i)
        expected.insert({i, i});
    EXPECT_EQ(DrawnPoints(), expected);
    // DrawnPoints ignores colour; (5, 5) belongs to the diagonal alone, so its colour shows which
    // line drew it.
    EXPECT_EQ(GetPixel(5, 5), 2);
    EXPECT_TRUE(SecondPageUntouched());
}

// ClearPage fills every pixel of the page in the format's bytes and leaves the
// padding at the end of each line and the other page alone.
TEST_F(DrawTest, ClearPageInEveryFormatLeavesPaddingAndOtherPages) {
    struct Case {
        int16_t depth;
        ColourValue colour;
        std::vector<uint8_t> pixel;
    };
    // Pixels are stored low byte first. At 15 bits the parts 1, 2, 3 pack as 1 * 1024 + 2 * 32 + 3
    // = 0x0443, stored as 43 04; at 16 bits red 0x1F fills the top five bits, giving 0xF801.
    const Case cases[] = {
        {8, 0x5A, {0x5A}},
        {15, 0x010203, {0x43, 0x04}},
        {16, 0x1F0001, {0x01, 0xF8}},
        {24, 0x102030, {0x30, 0x20, 0x10}},
        {32, 0x102030, {0x30, 0x20, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        for (int padding : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.depth << " bits, padding " << padding);
            // With padding 3 a 16-bit line takes 26 + 3 = 29 bytes, so lines do not start on a
            // multiple of the pixel size, and one continuous fill would overwrite the padding.
            const uint16_t rowBytes = static_cast<uint16_t>(13 * c.pixel.size());
            UseMode(13, 5, c.depth, static_cast<uint16_t>(rowBytes + padding));
            // Clearing page 1 makes page 0 the one that must stay zero. OffsetOf counts from page
            // 0, so the offsets below add the page size themselves.
            SetActivePage(1);
            ClearPage(c.colour);
            const size_t page = size_t{5} * videoMode.bytesPerLine;
            for (size_t i = 0; i < page; ++i)
                ASSERT_EQ(Memory()[i], 0) << i;
            for (int y = 0; y < 5; ++y) {
                const size_t line = page + static_cast<size_t>(y) * videoMode.bytesPerLine;
                for (int x = 0; x < 13; ++x) {
                    ASSERT_EQ(BytesAt(line + x * c.pixel.size(), c.pixel.size()), c.pixel);
                }
                for (int i = 0; i < padding; ++i)
                    ASSERT_EQ(Memory()[line + rowBytes + i], 0);
            }
            // Page 0 is still zero here, so this also shows that GetPixel reads the active page.
            EXPECT_EQ(GetPixel(12, 4), c.colour);
        }
    }
}

TEST_F(DrawTest, FillBoxStoresTheFormatsBytesAcrossABankBoundary) {
    // Line 34 of a 24-bit mode with 1,920 bytes per line crosses byte 65,536
    // inside pixel 85.
    UseMode(640, 40, 24, 1920);
    // Pixel 85 starts at 34 * 1920 + 85 * 3 = 65,535, so its first byte lies before the boundary
    // and the other two after it. The three colour bytes differ, so a lost or shifted byte shows.
    FillBox(80, 34, 90, 34, 0xA1B2C3);
    for (int x = 80; x <= 90; ++x) {
        EXPECT_EQ(BytesAt(OffsetOf(x, 34), 3), (std::vector<uint8_t>{0xC3, 0xB2, 0xA1})) << x;
    }
    // The bytes directly before and after the span catch an overrun of even one byte.
    EXPECT_EQ(Memory()[OffsetOf(79, 34) + 2], 0);
    EXPECT_EQ(Memory()[OffsetOf(91, 34)], 0);
}

}  // namespace
}  // namespace graphics_test
