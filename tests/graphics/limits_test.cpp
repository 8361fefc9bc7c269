// Coordinates, sizes and sprite headers at the 16-bit limits never reach
// outside video memory or the caller's buffers. Run under AddressSanitizer
// this catches any stray access; without it the untouched second page and
// the guard bytes around the buffers do.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "tests/graphics/graphics_fixture.h"

namespace graphics_test {
namespace {

using LimitsTest = GraphicsTest;

constexpr uint16_t kWidth = 24, kHeight = 16;

// The 16-bit limits and the values on both sides of each page edge, used for x and y alike. Four
// nested loops over these eleven values make 14,641 boxes per depth.
std::vector<int16_t> EdgeValues() {
    return {-32768, -32767, -1, 0, 1, kWidth - 1, kWidth, kHeight - 1, kHeight, 32766, 32767};
}

bool SecondPageClear() {
    // Relies on the mode having two pages, which is UseMode's default.
    const size_t page = size_t{kHeight} * videoMode.bytesPerLine;
    for (size_t i = page; i < 2 * page; ++i) {
        if (Memory()[i] != 0)
            return false;
    }
    return true;
}

// A buffer with guard bytes on both sides; the operation sees only the middle.
struct GuardedBuffer {
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> bytes;
    // The guard value differs from the default fill, so a buffer byte copied over a guard is
    // noticed. A size of 0 is valid: data() then points straight at the upper guard, and a write
    // of any other value there shows up.
    explicit GuardedBuffer(size_t size, uint8_t fill = 0x5A) : bytes(size + 2 * kGuard, fill) {
        for (size_t i = 0; i < kGuard; ++i) {
            bytes[i] = 0xC3;
            bytes[bytes.size() - 1 - i] = 0xC3;
        }
    }
    uint8_t* data() { return bytes.data() + kGuard; }
    size_t size() const { return bytes.size() - 2 * kGuard; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != 0xC3 || bytes[bytes.size() - 1 - i] != 0xC3)
                return false;
        }
        return true;
    }
};

TEST_F(LimitsTest, PointAndBoxOperationsStayOnThePage) {
    const auto values = EdgeValues();
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(kWidth, kHeight, depth);
        for (int16_t x1 : values) {
            for (int16_t y1 : values) {
                PutPixel(x1, y1, 1);
                GetPixel(x1, y1);
                // Negating -32768 gives 32768, which the cast turns back into -32768, so that span
                // is a single column far off the page. For 32767 the span reaches to -32767 and
                // crosses the whole page.
                DrawRowSpan(y1, x1, static_cast<int16_t>(-x1), 1);
                for (int16_t x2 : values) {
                    for (int16_t y2 : values) {
                        FillBox(x1, y1, x2, y2, 1);
                        DrawBox(x1, y1, x2, y2, 1);
                    }
                }
            }
        }
        // Nothing clears the memory within a depth, so one check after all the calls finds a stray
        // non-zero write from any of them.
        ASSERT_TRUE(SecondPageClear());
    }
}

TEST_F(LimitsTest, LinesAndTextStayOnThePage) {
    const int16_t ends[] = {-32768, -1, 0, kWidth, 32767};
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(kWidth, kHeight, depth);
        SelectFont(1);
        for (int16_t x1 : ends) {
            for (int16_t y1 : ends) {
                // Character codes 1 and 255 sit near the ends of the 8-bit range; 255 is negative
                // where char is signed, so it must not be used as a signed index.
                DrawText(x1, y1, "\x01\xFF Text", 1, 2);
                for (int16_t x2 : ends) {
                    for (int16_t y2 : ends)
                        DrawLine(x1, y1, x2, y2, 1, -1);
                }
            }
        }
        ASSERT_TRUE(SecondPageClear());
    }
}

TEST_F(LimitsTest, SpritesStayInsideThePageAndTheirBuffers) {
    const auto values = EdgeValues();
    // Headers as width - 1, height - 1, including the largest the words can say.
    const uint16_t headers[][2] = {{0, 0},           {9, 9},           {0x7FFF, 0}, {0, 0x7FFF},
                                   {0x8000, 0x8000}, {0xFFFF, 0xFFFF}, {0xFFFF, 0}};
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(kWidth, kHeight, depth);
        for (ColourValue key : {-1, 0}) {
            SetTransparentColour(key);
            for (const auto& h : headers) {
                // Sizes 0 and 3 are too short for the four-byte header, 4 holds a header without
                // pixels, and 5 adds a single byte. 404 is exactly a 10 by 10 sprite at 32 bits,
                // matching the header {9, 9}.
                for (size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{5}, size_t{404}}) {
                    GuardedBuffer sprite(size);
                    // The header is written low byte first, and only when it fits; otherwise the
                    // test itself would overwrite the guard.
                    if (size >= 4) {
                        sprite.data()[0] = static_cast<uint8_t>(h[0]);
                        sprite.data()[1] = static_cast<uint8_t>(h[0] >> 8);
                        sprite.data()[2] = static_cast<uint8_t>(h[1]);
                        sprite.data()[3] = static_cast<uint8_t>(h[1] >> 8);
                    }
                    for (int16_t x : values) {
                        for (int16_t y : values)
                            PutSprite(x, y, sprite.data(), sprite.size());
                    }
                }
            }
        }
        ASSERT_TRUE(SecondPageClear());
        for (int16_t x1 : values) {
            for (int16_t y1 : values) {
                for (int16_t x2 : values) {
                    for (int16_t y2 : {int16_t{-1}, int16_t{0}, int16_t{kHeight}, int16_t{32767}}) {
                        // Room for the header and 30 pixels, far less than the 384 of a full page,
                        // so many of these captures are larger than the buffer and must not write
                        // past its end.
                        GuardedBuffer capture(4 +
                                              30 * static_cast<size_t>(videoMode.bytesPerPixel));
                        GetSprite(x1, y1, x2, y2, capture.data(), capture.size());
                        ASSERT_TRUE(capture.GuardsIntact());
                    }
                }
            }
        }
    }
}

TEST_F(LimitsTest, RowsStayInsideThePageAndTheirBuffers) {
    const auto values = EdgeValues();
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        UseMode(kWidth, kHeight, depth);
        const size_t bpp = static_cast<size_t>(videoMode.bytesPerPixel);
        std::vector<GuardedBuffer> rows;
        for (size_t pixels : {size_t{0}, size_t{1}, size_t{kWidth}, size_t{40000}}) {
            // The extra byte keeps the length from being a whole number of pixels above 8 bits: 24
            // pixels at 32 bits give 97 bytes. 40,000 pixels is more than a signed 16-bit count
            // holds, yet still shorter than the widest span of 65,536.
            rows.emplace_back(pixels * bpp + 1);
        }
        for (ColourValue key : {-1, 0}) {
            SetTransparentColour(key);
            for (int16_t y : values) {
                for (int16_t x1 : values) {
                    for (int16_t x2 : values) {
                        for (GuardedBuffer& row : rows) {
                            PutRow(y, x1, x2, row.data(), row.size());
                            GetRow(y, x1, x2, row.data(), row.size());
                        }
                    }
                }
            }
        }
        // The guards are filled only when a buffer is built, so damage from any earlier call is
        // still visible here.
        for (const GuardedBuffer& row : rows)
            ASSERT_TRUE(row.GuardsIntact());
        ASSERT_TRUE(SecondPageClear());
    }
}

// A record that promises more than video memory holds (a page beyond the
// memory, lines longer than the memory) draws only what fits.
TEST_F(LimitsTest, RecordLargerThanMemoryIsHeldToTheMemory) {
    for (int16_t depth : kAllDepths) {
        SCOPED_TRACE(depth);
        // With a single page there is no second page to inspect, so this test watches the guard
        // bytes and otherwise depends on AddressSanitizer to report a stray access.
        UseMode(kWidth, kHeight, depth, 0, 1);
        // A header of 63 and 63 means 64 by 64 pixels, and the buffer holds them all even at 4
        // bytes each. The limit under test is therefore video memory, not the sprite's length.
        GuardedBuffer sprite(4 + 64 * 64 * 4, 0x33);
        sprite.data()[0] = 63;
        sprite.data()[1] = 0;
        sprite.data()[2] = 63;
        sprite.data()[3] = 0;
        GuardedBuffer row(64 * 4, 0x44);
        const auto draw = [&] {
            ClearPage(1);
            FillBox(-5, -5, 100, 100, 2);
            DrawBox(0, 0, 63, 63, 3);
            DrawLine(0, 0, 63, 63, 4, -1);
            DrawText(0, 0, "Text", 5, 6);
            PutSprite(0, 0, sprite.data(), sprite.size());
            PutRow(kHeight - 1, 0, 63, row.data(), row.size());
            GetRow(kHeight - 1, 0, 63, row.data(), row.size());
            // This captures into the buffer that PutSprite reads, so a later draw() may put back
            // what an earlier one stored.
            GetSprite(0, 0, 63, 63, sprite.data(), sprite.size());
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x)
                    GetPixel(x, y);
            }
            // The reads into the caller's buffers stop at their ends.
            EXPECT_TRUE(sprite.GuardsIntact());
            EXPECT_TRUE(row.GuardsIntact());
        };
        // The record is changed by hand, since UseMode set up just one page. Page 3 would begin
        // three page lengths into memory, at byte 1,152 for 8 bits.
        videoMode.lastPage = 3;
        SetActivePage(3);
        draw();
        SetActivePage(0);
        // The line length stays that of 24 pixels, so the 64 claimed lines need about four times
        // the memory of the 16 real ones.
        videoMode.width = videoMode.height = 64;
        videoMode.clipRight = videoMode.clipBottom = 64;
        draw();
        videoMode.bytesPerLine = 60000;
        draw();
    }
}

}  // namespace
}  // namespace graphics_test
