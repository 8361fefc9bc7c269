// The image reader on small files built in each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/video.h"
#include "images/image_name.h"
#include "images/import.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "tests/images/image_test_util.h"

namespace {

constexpr uint16_t kRed565 = 0xF800;

class ImportTest : public ::testing::Test {
  protected:
    // The small 64 x 48 page makes its edges easy to reach. Several tests call UseMode again
    // between loads, which also zeroes the page.
    void SetUp() override { UseMode(64, 48, 16); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        return dir.Write(name, bytes);
    }
    // Takes the path by value, as LoadImage may change the string it is given; tests that look at
    // the changed name call LoadImage themselves.
    void Load(std::string path, int16_t x = 0, int16_t y = 0) { LoadImage(path, x, y); }
    ScratchDir dir;
};

// A 2-colour 8-bit image: index 1 is red, the rest black.
BmpLayout RedOnBlack(int32_t width, std::vector<Bytes> rows) {
    BmpLayout layout;
    layout.width = width;
    layout.height = static_cast<int32_t>(rows.size());
    layout.palette = {{0, 0, 0}, {255, 0, 0}};
    layout.rows = std::move(rows);
    return layout;
}

TEST(ImageName, ExtensionAndKind) {
    struct Case {
        const char* name;
        const char* after;
        bool bmp;
        bool icon;
    };
    // Trailing blanks go when the extension is added, but a name with a dot anywhere is left as it
    // is, blanks included. The kind is found by searching the whole name without regard to case,
    // so one name can be both bmp and icon.
    const Case cases[] = {
        {"picture", "picture.bmp", true, false},
        {"picture   ", "picture.bmp", true, false},
        {"dir/sub/pic", "dir/sub/pic.bmp", true, false},
        {"./graphics/pic", "./graphics/pic", false, false},  // has a dot: left alone
        {"PIC.BMP", "PIC.BMP", true, false},
        {"a.Ico", "a.Ico", false, true},
        {"arrow.CUR", "arrow.CUR", false, true},
        {"x.ico.bmp", "x.ico.bmp", true, true},
        {"my.bmpfiles/x.png", "my.bmpfiles/x.png", true, false},  // anywhere in the name
        {"name.txt ", "name.txt ", false, false},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        AppendBmpExtension(name);
        EXPECT_EQ(name, c.after) << c.name;
        const ImageNameKind kind = ClassifyImageName(name);
        EXPECT_EQ(kind.bmp, c.bmp) << c.name;
        EXPECT_EQ(kind.icon, c.icon) << c.name;
    }
}

TEST_F(ImportTest, NameWithoutDotGainsExtensionAndIsRead) {
    Write("pic.bmp", MakeBmp(RedOnBlack(1, {{1}})));
    std::string name = dir.path() + "/pic  ";
    // A dot in the folder name would keep the extension from being added, and the test would fail
    // for that reason alone.
    ASSERT_EQ(name.find('.'), std::string::npos) << "scratch folder must have no dot";
    LoadImage(name, 2, 3);
    EXPECT_EQ(name, dir.path() + "/pic.bmp");
    EXPECT_EQ(StoredPixel(2, 3), kRed565);
}

TEST_F(ImportTest, UpperCaseExtensionIsABmp) {
    Load(Write("PIC.BMP", MakeBmp(RedOnBlack(1, {{1}}))));
    EXPECT_EQ(StoredPixel(0, 0), kRed565);
}

TEST_F(ImportTest, EmptyNameAndUnknownKindDrawNothing) {
    std::string empty;
    LoadImage(empty, 0, 0);
    EXPECT_TRUE(empty.empty());
    // A BMP's bytes under a name that is neither kind: opened, not read.
    Load(Write("pic.dat", MakeBmp(RedOnBlack(1, {{1}}))));
    EXPECT_EQ(StoredPixel(0, 0), 0u);
}

TEST_F(ImportTest, EightBitRowsAreBottomUpAndPadded) {
    // 3 x 2: stored rows 4 bytes apart, the top screen row is the second stored.
    BmpLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // The file holds {4, 0, 1, pad} first and {1, 2, 3, pad} second. A reader that ignored the
    // order would show white at (10, 20) where red is expected.
    layout.rows = {{1, 2, 3}, {4, 0, 1}};
    const Bytes file = MakeBmp(layout);
    ASSERT_EQ(file.size(), 54u + 1024 + 8);
    Load(Write("a.bmp", file), 10, 20);
    const uint32_t expect[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0, 0xF800}};
    for (int16_t r = 0; r < 2; ++r) {
        for (int16_t c = 0; c < 3; ++c)
            EXPECT_EQ(StoredPixel(10 + c, 20 + r), expect[r][c]);
    }
    EXPECT_EQ(StoredPixel(13, 20), 0u);  // the padding is not drawn
}

TEST_F(ImportTest, EightBitFormatProgramsTheDac) {
    UseMode(320, 200, 8);
    BmpLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.palette = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {200, 100, 7}};
    layout.rows = {{3, 255}};
    Load(Write("a.bmp", MakeBmp(layout)));
    // The 8-bit components are cut to the DAC's 6 bits by dropping two: 200 -> 50, 100 -> 25, 7 ->
    // 1.
    uint8_t r = 0, g = 0, b = 0;
    PlatformGetPaletteEntry(3, r, g, b);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(g, 25);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(StoredPixel(0, 0), 3u);  // indices are drawn as they are
    EXPECT_EQ(StoredPixel(1, 0), 255u);
}

TEST_F(ImportTest, PaletteFollowsTheBitCountAndALongerHeader) {
    struct Case {
        const char* what;
        uint32_t headerSize;
        uint32_t clrUsed;
        uint32_t gap;
    };
    const Case cases[] = {
        {"plain", 40, 0, 0},
        {"biClrUsed 16 still reads 256 entries", 40, 16, 0},
        {"pixels from bfOffBits after a gap", 40, 0, 12},
        {"108-byte header", 108, 0, 0},
        {"124-byte header", 124, 0, 4},
    };
    for (const Case& c : cases) {
        UseMode(64, 48, 16);
        // Index 200 lies beyond a biClrUsed of 16, so its blue shows that the whole palette was
        // read. With the longer headers the palette starts at 14 + 108 = 122 or 14 + 124 = 138.
        BmpLayout layout = RedOnBlack(2, {{1, 200}});
        layout.palette.resize(256, {0, 0, 0});
        layout.palette[200] = {0, 0, 255};
        layout.headerSize = c.headerSize;
        layout.clrUsed = c.clrUsed;
        layout.gap = c.gap;
        Load(Write("a.bmp", MakeBmp(layout)));
        EXPECT_EQ(StoredPixel(0, 0), kRed565) << c.what;
        EXPECT_EQ(StoredPixel(1, 0), 0x001Fu) << c.what;
    }
}

TEST_F(ImportTest, FourBitNibblesHighFirstAlsoWhenCutOnTheLeft) {
    BmpLayout layout;
    layout.width = 5;
    layout.height = 1;
    layout.bitCount = 4;
    layout.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    layout.rows = {{0x12, 0x34, 0x10}};
    const std::string path = Write("a.bmp", MakeBmp(layout));
    const uint32_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF800};
    // At -1 and -3 the first visible pixel sits in the low half of a byte, at -2 in the high half.
    // At 60 four pixels fit before the right edge.
    for (int16_t x : {0, -1, -2, -3, 60}) {
        UseMode(64, 48, 16);
        Load(path, x, 0);
        for (int c = 0; c < 5; ++c) {
            const int sx = x + c;
            if (sx >= 0 && sx < 64) {
                EXPECT_EQ(StoredPixel(static_cast<int16_t>(sx), 0), colours[c]) << x << " " << c;
            }
        }
        if (x < 0) {
            EXPECT_EQ(StoredPixel(static_cast<int16_t>(5 + x), 0), 0u) << x;
        }
    }
}

TEST_F(ImportTest, TwentyFourBitInEveryDirectFormat) {
    BmpLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.bitCount = 24;
    layout.rows = {{0x00, 0x00, 0xFF, 0x10, 0x80, 0xF0}};  // blue, green, red
    const std::string path = Write("a.bmp", MakeBmp(layout));
    struct Case {
        int16_t depth;
        uint32_t first;
        uint32_t second;
    };
    // The second pixel is red 0xF0, green 0x80, blue 0x10. In 16 bits that is 30 << 11 | 32 << 5 |
    // 2 = 0xF402, in 15 bits 30 << 10 | 16 << 5 | 2 = 0x7A02.
    const Case cases[] = {
        {16, 0xF800, (0xF0 >> 3) << 11 | (0x80 >> 2) << 5 | 0x10 >> 3},
        {15, 0x7C00, (0xF0 >> 3) << 10 | (0x80 >> 3) << 5 | 0x10 >> 3},
        {24, 0xFF0000, 0xF08010},
        {32, 0xFF0000, 0xF08010},
        {8, 0, 0},  // not drawn on a palette screen
    };
    for (const Case& c : cases) {
        UseMode(64, 48, c.depth);
        Load(path);
        EXPECT_EQ(StoredPixel(0, 0), c.first) << c.depth;
        EXPECT_EQ(StoredPixel(1, 0), c.second) << c.depth;
    }
}

TEST_F(ImportTest, OneBitIsWhiteOnBlackInChunksOfSixteen) {
    // 20 pixels wide: rows 4 bytes apart, each row drawn as 32 pixels whose
    // last 12 come from the padding bits. The palette is never used.
    BmpLayout layout;
    layout.width = 20;
    layout.height = 2;
    layout.bitCount = 1;
    layout.palette = {{255, 0, 0}, {0, 255, 0}};
    // Set bits of the top row are 0, 15, 16 to 19 and 31, so both sides of the chunk boundary at
    // 16 are covered. Bit 31 is padding, beyond the width of 20, and still shows.
    layout.rows = {{0x80, 0x01, 0xF0, 0x01}, {0x00, 0x00, 0x00, 0x00}};
    const Bytes file = MakeBmp(layout);
    ASSERT_EQ(file.size(), 54u + 8 + 8);
    const std::string path = Write("a.bmp", file);
    struct Case {
        int16_t depth;
        uint32_t white;
    };
    for (const Case c : {Case{16, 0xFFFF}, Case{15, 0x7FFF}, Case{32, 0xFFFFFF}, Case{8, 15}}) {
        UseMode(64, 48, c.depth);
        // 7 is neither black nor the white of a depth listed here, so a pixel that was not drawn
        // can be told from a drawn one.
        FillStored(7);
        Load(path);
        const std::string top = [] {
            std::string s;
            for (int16_t x = 0; x < 34; ++x)
                s += StoredPixel(x, 0) == 7 ? '.' : StoredPixel(x, 0) ? '#' : '0';
            return s;
        }();
        EXPECT_EQ(top, "#00000000000000#####00000000000#..") << c.depth;
        EXPECT_EQ(StoredPixel(0, 0), c.white) << c.depth;
        EXPECT_EQ(StoredPixel(0, 1), 0u) << c.depth;
        EXPECT_EQ(StoredPixel(31, 1), 0u) << c.depth;
        EXPECT_EQ(StoredPixel(32, 1), 7u) << c.depth;
    }
    UseMode(64, 48, 24);
    FillStored(7);
    Load(path);
    EXPECT_EQ(StoredPixel(0, 0), 7u);  // not drawn in the 24-bit format
}

TEST_F(ImportTest, OneBitRowsOf33PixelsAreEightBytesApart) {
    BmpLayout layout;
    layout.width = 33;
    layout.height = 2;
    layout.bitCount = 1;
    // 33 bits need 5 bytes, padded to 8. Pixel 32 is the top bit of the fifth byte; a reader that
    // rounded down to 4 bytes a row would look for it in the wrong place.
    layout.rows = {{0, 0, 0, 0, 0x80}, {0x80, 0, 0, 0, 0}};
    const Bytes file = MakeBmp(layout);
    ASSERT_EQ(file.size(), 54u + 8 + 16);
    Load(Write("a.bmp", file));
    EXPECT_EQ(StoredPixel(32, 0), 0xFFFFu);
    EXPECT_EQ(StoredPixel(0, 0), 0u);
    EXPECT_EQ(StoredPixel(0, 1), 0xFFFFu);
    EXPECT_EQ(StoredPixel(47, 1), 0u);  // the third chunk reaches x = 47
}

TEST_F(ImportTest, RowsOffTheScreenAreSkipped) {
    std::vector<Bytes> rows;
    // Row r holds index r + 1, and index n from 2 up gets blue 8 x (n - 1), which is n - 1 in 5
    // bits. The blue value of a screen row thus tells which picture row was drawn there.
    for (uint8_t r = 0; r < 6; ++r)
        rows.push_back({static_cast<uint8_t>(r + 1)});
    BmpLayout layout = RedOnBlack(1, rows);
    for (uint8_t i = 0; i < 6; ++i)
        layout.palette.push_back({0, 0, static_cast<uint8_t>(8 * (i + 1))});
    layout.palette[1] = {0, 0, 0};
    const std::string path = Write("a.bmp", MakeBmp(layout));
    auto blueOf = [](uint32_t v) { return v & 31; };

    Load(path, 0, -3);                         // the fourth row lands on screen row 0
    EXPECT_EQ(blueOf(StoredPixel(0, 0)), 3u);  // index 4: blue 24 -> 3
    EXPECT_EQ(blueOf(StoredPixel(0, 2)), 5u);
    EXPECT_EQ(StoredPixel(0, 3), 0u);

    UseMode(64, 48, 16);
    Load(path, 0, 45);  // the bottom three rows fall below the page
    EXPECT_EQ(blueOf(StoredPixel(0, 47)), 2u);
    UseMode(64, 48, 16);
    FillStored(9);
    // Positions that leave no pixel on the page, out to both ends of int16_t. Adding a row number
    // to 32767 in 16 bits would wrap to a negative value.
    for (int16_t y : {48, 1000, 32767, -6, -32768})
        Load(path, 0, y);
    for (int16_t x : {64, 32767, -1, -32768})
        Load(path, x, 0);
    EXPECT_EQ(StoredPixel(0, 0), 9u);
    EXPECT_EQ(StoredPixel(63, 47), 9u);
}

TEST_F(ImportTest, TransparentKeyLeavesThoseScreenPixels) {
    FillStored(0x1234);
    SetTransparentColour(MakeColour(255, 0, 0));  // red is the key
    // The pixels with index 1 are red and match the key, so the outer two keep 0x1234; the black
    // in the middle replaces it.
    BmpLayout layout = RedOnBlack(3, {{1, 0, 1}});
    Load(Write("a.bmp", MakeBmp(layout)));
    EXPECT_EQ(StoredPixel(0, 0), 0x1234u);
    EXPECT_EQ(StoredPixel(1, 0), 0u);
    EXPECT_EQ(StoredPixel(2, 0), 0x1234u);
}

TEST_F(ImportTest, NothingDrawnForUnsupportedOrEmptyHeaders) {
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        uint16_t bitCount;
    };
    const Case cases[] = {
        {"16-bit", 1, 1, 16},          {"32-bit", 1, 1, 32},     {"2-bit", 1, 1, 2},
        {"zero width", 0, 1, 8},       {"zero height", 1, 0, 8}, {"top-down", 1, -1, 8},
        {"negative width", -5, 1, 24},
    };
    for (const Case& c : cases) {
        // The page is refilled for each case and the 9 must survive. An 8-bit picture drawn after
        // all would show index 255, which the padded palette makes black, so 0 instead of 9.
        FillStored(9);
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bitCount;
        layout.rows = {Bytes(8, 0xFF)};
        Bytes file = MakeBmp(layout);
        Load(Write("a.bmp", file));
        EXPECT_EQ(StoredPixel(0, 0), 9u) << c.what;
    }
}

TEST_F(ImportTest, HugeOrTruncatedHeadersDrawOnlyWhatIsThere) {
    // Headers claiming far more than the file holds: what lies in the file is
    // drawn, the rest of the row buffer stays zero, and nothing else is read.
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        uint16_t bitCount;
        uint32_t offBits;
    };
    // The sizes go beyond 32-bit arithmetic: 3000000 pixels of 3 bytes make rows of 9000000 bytes,
    // and 2000000 such rows need 1.8 x 10^13. An offset of 0xFFFFFFF0 wraps to the start of the
    // file after 16 more bytes if it is added in 32 bits.
    const Case cases[] = {
        {"3,000,000 x 2,000,000", 3000000, 2000000, 24, 54},
        {"widest", INT32_MAX, 1, 24, 54},
        {"tallest", 1, INT32_MAX, 8, 1078},
        {"offset past the end", 4, 4, 8, 0xFFFFFFF0u},
        {"4-bit widest", INT32_MAX, INT32_MAX, 4, 118},
        {"1-bit widest", INT32_MAX, INT32_MAX, 1, 62},
    };
    for (const Case& c : cases) {
        UseMode(64, 48, 16);
        FillStored(9);
        BmpLayout layout = RedOnBlack(1, {{1}});
        layout.bitCount = c.bitCount;
        Bytes file = MakeBmp(layout);
        // The fields are overwritten after building, because MakeBmp would pad the stored row to
        // the claimed width, several gigabytes in the widest 24-bit case.
        SetLe32(file, 18, static_cast<uint32_t>(c.width));
        SetLe32(file, 22, static_cast<uint32_t>(c.height));
        SetLe32(file, 10, c.offBits);
        Load(Write("a.bmp", file));
        // The visible rows lie (nearly all) past the end of this tiny file and
        // draw as zeros; each is drawn up to the page's edges and no further.
        const auto lastX = static_cast<int16_t>(std::min(c.width, 64) - 1);
        const auto lastY = static_cast<int16_t>(std::min(c.height, 48) - 1);
        EXPECT_NE(StoredPixel(0, 0), 9u) << c.what;
        EXPECT_NE(StoredPixel(lastX, lastY), 9u) << c.what;
        if (lastY < 47) {
            EXPECT_EQ(StoredPixel(0, static_cast<int16_t>(lastY + 1)), 9u) << c.what;
        }
    }
}

TEST_F(ImportTest, ShortFileLeavesTheRestOfTheRowZero) {
    BmpLayout layout = RedOnBlack(4, {{1, 1, 1, 1}, {1, 1, 1, 1}});
    Bytes file = MakeBmp(layout);
    // The rows are stored bottom-up, so the cut takes the top row first: 4 bytes of it, then 2 of
    // the bottom row. Pixels 2 and 3 there read as index 0, black.
    file.resize(file.size() - 4 - 2);  // the top row and half the bottom one are missing
    Load(Write("a.bmp", file));
    EXPECT_EQ(StoredPixel(0, 0), 0u);
    EXPECT_EQ(StoredPixel(3, 0), 0u);
    EXPECT_EQ(StoredPixel(1, 1), kRed565);
    EXPECT_EQ(StoredPixel(2, 1), 0u);
}

TEST_F(ImportTest, IconChoosesEightThenFourThenOneBit) {
    // The first pixel of each image has its own colour, white, green or red, so the stored value
    // tells which image was picked.
    const IconImage one{1, 1, 1, {}, {{0x80}}};
    const IconImage four{1, 1, 4, {{0, 0, 0}, {0, 255, 0}}, {{0x10}}};
    const IconImage eight{1, 1, 8, {{0, 0, 0}, {255, 0, 0}}, {{1}}};
    struct Case {
        const char* what;
        std::vector<IconImage> images;
        uint32_t expect;  // stored value of the picture's first pixel
    };
    const Case cases[] = {
        {"8 after 1 and 4", {one, four, eight}, kRed565},
        {"4 before 1", {one, four}, 0x07E0},
        {"1 alone", {one}, 0xFFFF},
    };
    for (const Case& c : cases) {
        UseMode(64, 48, 16);
        FillStored(9);
        // The one stored row is the lowest of the three drawn, since rows are bottom-up, so the
        // picture's pixel shows at row 2 and row 3 stays untouched.
        Load(Write("a.ico", MakeIcon(c.images)));
        // Two rows more than the picture: the 1-row picture is drawn as 3 rows
        // whose first two come from the bytes behind it (here none: zeros).
        EXPECT_EQ(StoredPixel(0, 2), c.expect) << c.what;
        EXPECT_NE(StoredPixel(0, 0), 9u) << c.what;
        EXPECT_EQ(StoredPixel(0, 3), 9u) << c.what;
    }
    // Found by fuzzing: a directory without entries.
    FillStored(9);
    Load(Write("none.ico", MakeIcon({})));
    EXPECT_EQ(StoredPixel(0, 0), 9u);
    FillStored(9);
    IconImage wide = eight;
    // Type 2, a cursor, does not end the program as type 3 does in the test further down; the load
    // returns and draws nothing.
    wide.bitCount = 24;
    Load(Write("b.cur", MakeIcon({wide}, 2)));
    EXPECT_EQ(StoredPixel(0, 0), 9u);  // no 8-, 4- or 1-bit image: nothing
}

TEST_F(ImportTest, ThirtyTwoSquareIconIsDrawnAs34Rows) {
    IconImage im{32, 32, 8, {{0, 0, 0}, {255, 0, 0}}, {}};
    // 34 full rows are stored for a height of 32, so the two extra rows drawn come from the file
    // as red and not as zeros behind its end.
    for (int r = 0; r < 34; ++r)
        im.rows.push_back(Bytes(32, 1));
    FillStored(9);
    Load(Write("a.ico", MakeIcon({im})), 0, 0);
    EXPECT_EQ(StoredPixel(31, 0), kRed565);
    EXPECT_EQ(StoredPixel(31, 33), kRed565);
    EXPECT_EQ(StoredPixel(31, 34), 9u);
    EXPECT_EQ(StoredPixel(32, 0), 9u);
}

TEST_F(ImportTest, RowsGoToTheSinkInsteadOfThePage) {
    BmpLayout layout = RedOnBlack(3, {{1, 0, 1}, {0, 1, 0}});
    std::string path = Write("a.bmp", MakeBmp(layout));
    struct Row {
        int16_t y, x1, x2;
        Bytes pixels;
    };
    std::vector<Row> rows;
    // With y = -1 picture row 1 lands on screen row 0, and with x = 62 two of its three pixels
    // fit: black, then red. The sink gets them in the page's 16-bit form, low byte first, as 00 00
    // 00 F8.
    const bool replayable = LoadImageRows(
        path, 62, -1, [&](int16_t y, int16_t x1, int16_t x2, const uint8_t* p, size_t size) {
            rows.push_back({y, x1, x2, Bytes(p, p + size)});
        });
    EXPECT_TRUE(replayable);
    ASSERT_EQ(rows.size(), 1u);  // the top row lies above the page
    EXPECT_EQ(rows[0].y, 0);
    EXPECT_EQ(rows[0].x1, 62);
    EXPECT_EQ(rows[0].x2, 63);  // cut at the page's right edge
    EXPECT_EQ(rows[0].pixels, (Bytes{0, 0, 0x00, 0xF8}));
    EXPECT_EQ(StoredPixel(63, 0), 0u);  // the page is left alone

    // For a 1-bit picture the result is false, which tells the caller that the picture went to the
    // page and cannot be replayed through the sink.
    BmpLayout mono;
    mono.bitCount = 1;
    mono.rows = {{0x80}};
    std::string monoPath = Write("m.bmp", MakeBmp(mono));
    EXPECT_FALSE(
        LoadImageRows(monoPath, 0, 0, [](int16_t, int16_t, int16_t, const uint8_t*, size_t) {}));
    EXPECT_EQ(StoredPixel(0, 0), 0xFFFFu);  // drawn on the page directly
}

using ImportDeathTest = ImportTest;

TEST_F(ImportDeathTest, MissingFileOrFolderEndsTheProgram) {
    const std::string missing = dir.path() + "/none.bmp";
    EXPECT_EXIT(Load(missing), ::testing::ExitedWithCode(255), "File not found\n.*none.bmp");
    // The load ran in a child process, but a file it made would remain, so this check in the
    // parent means something.
    EXPECT_FALSE(FileExists(missing));  // nothing is created
    EXPECT_EXIT(Load(dir.path() + "/nofolder/x.bmp"), ::testing::ExitedWithCode(255),
                "Path not found");
}

TEST_F(ImportDeathTest, UnknownTypeWaitsForAKeyThenEnds) {
    // Four ways to be of unknown type: a non-zero compression, a wrong signature, an icon
    // directory of type 3, and a file without a single byte. The names are valid, so each gets as
    // far as having its contents judged.
    BmpLayout rle = RedOnBlack(1, {{1}});
    rle.compression = 1;
    Bytes notBm = MakeBmp(RedOnBlack(1, {{1}}));
    notBm[0] = 'X';
    Bytes badIcon = MakeIcon({IconImage{}}, 3);
    const std::vector<std::string> paths = {Write("rle.bmp", MakeBmp(rle)),
                                            Write("notbm.bmp", notBm), Write("bad.ico", badIcon),
                                            Write("empty.bmp", {})};
    for (const std::string& path : paths) {
        // The key comes through whatever handler is installed, here a
        // stand-in for the game's own keyboard service, which still sees it.
        EXPECT_EXIT(
            {
                PlatformSetKeyHandler([](uint8_t scanCode, bool down) {
                    // Written to stderr because that is the stream EXPECT_EXIT matches. The
                    // pattern wants this line before the error message, so the handler has to run
                    // before the program reports and ends.
                    std::fprintf(stderr, "service saw %d %d\n", scanCode, down);
                });
                PlatformPostKey(57, true);
                Load(path);
            },
            ::testing::ExitedWithCode(1),
            "service saw 57 1\nUnknown type.\n.*" + path.substr(path.rfind('/') + 1))
            << path;
    }
}

TEST_F(ImportTest, UnknownTypeIsShownBeforeTheWait) {
    // The message is on the page by the time the key wait starts; checked by
    // reading the page from the key handler.
    static bool sawText = false;
    BmpLayout rle = RedOnBlack(1, {{1}});
    rle.compression = 2;
    const std::string path = Write("rle.bmp", MakeBmp(rle));
    EXPECT_EXIT(
        {
            PlatformSetKeyHandler([](uint8_t, bool) {
                // Looks at the 8 x 16 pixels in the top left corner. SetUp left the page black, so
                // a non-zero pixel there comes from the message.
                for (int16_t x = 0; x < 8; ++x) {
                    for (int16_t y = 0; y < 16; ++y)
                        sawText = sawText || StoredPixel(x, y) != 0;
                }
                // Leaves with 3 where the test expects 1, so a key handled before the text is
                // visible fails the test. sawText is static because a lambda without captures can
                // still use it.
                if (!sawText)
                    _exit(3);
            });
            PlatformPostKey(57, true);
            Load(path);
        },
        ::testing::ExitedWithCode(1), "Unknown type.");
}

}  // namespace
