#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "graphics/fonts.h"

namespace {

// Where the letters of a set stand, in rows from the top of the cell.
struct SetShape {
    int16_t set;
    int height;
    size_t tableBytes;
    int capTop;    // top of capitals, digits and ascenders
    int xTop;      // top of small letters
    int baseline;  // lowest row of letters without descenders
    int descent;   // lowest row of descenders
};

const SetShape setShapes[] = {
    {0, 8, sizeof(fontTable8x8), 0, 2, 6, 7},
    {1, 16, sizeof(fontTable8x16), 2, 5, 11, 14},
    {2, 14, sizeof(fontTable8x14), 1, 4, 10, 13},
};

void PrintTo(const SetShape& shape, std::ostream* os) {
    *os << "set " << shape.set;
}

std::string SetName(const testing::TestParamInfo<SetShape>& info) {
    return "Set" + std::to_string(info.param.set);
}

class FontSet : public testing::TestWithParam<SetShape> {
  protected:
    const uint8_t* Glyph(int code) const {
        return FontTable(GetParam().set) + code * GetParam().height;
    }
    bool HasInk(int code) const {
        for (int row = 0; row < GetParam().height; ++row) {
            if (Glyph(code)[row] != 0) {
                return true;
            }
        }
        return false;
    }
    int TopInkRow(int code) const {
        for (int row = 0; row < GetParam().height; ++row) {
            if (Glyph(code)[row] != 0) {
                return row;
            }
        }
        return -1;
    }
    int BottomInkRow(int code) const {
        for (int row = GetParam().height - 1; row >= 0; --row) {
            if (Glyph(code)[row] != 0) {
                return row;
            }
        }
        return -1;
    }
};

// Every glyph a text can show has ink; the blank and every code the game
// never prints (controls, the upper half) draw nothing.
TEST_P(FontSet, InkExactlyOnPrintableGlyphs) {
    ASSERT_NE(FontTable(GetParam().set), nullptr);
    for (int code = 0; code < 256; ++code) {
        const bool printable = code > 32 && code <= 126;
        EXPECT_EQ(HasInk(code), printable) << "code " << code;
    }
}

// A text reads glyphHeight bytes from code * glyphHeight: for code 255 that
// ends at the last byte of the table, and never beyond it.
TEST_P(FontSet, TableHoldsExactlyAllGlyphsOfTheCellHeight) {
    EXPECT_EQ(FontGlyphHeight(GetParam().set), GetParam().height);
    EXPECT_EQ(GetParam().tableBytes, 256u * static_cast<size_t>(GetParam().height));
}

// Letters of a kind share their top and bottom rows, so a line of text reads
// evenly; a glyph drawn a row off shows here.
TEST_P(FontSet, LettersAndDigitsLineUp) {
    const SetShape& s = GetParam();
    struct Kind {
        const char* codes;
        int top;
        int bottom;
    };
    const Kind kinds[] = {
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789", s.capTop, s.baseline},
        {"bdfhiklt", s.capTop, s.baseline},
        {"acemnorsuvwxz", s.xTop, s.baseline},
        {"gpqy", s.xTop, s.descent},
        {"j", s.capTop, s.descent},
    };
    for (const Kind& kind : kinds) {
        for (const char* c = kind.codes; *c != '\0'; ++c) {
            EXPECT_EQ(TopInkRow(*c), kind.top) << "'" << *c << "'";
            EXPECT_EQ(BottomInkRow(*c), kind.bottom) << "'" << *c << "'";
        }
    }
    EXPECT_EQ(TopInkRow('Q'), s.capTop);
    EXPECT_GE(BottomInkRow('Q'), s.baseline);
}

// The rightmost column is the gap between cells: letters and digits that
// touched it would run into their neighbours.
TEST_P(FontSet, LettersAndDigitsKeepTheRightColumnFree) {
    for (int code = 0; code < 256; ++code) {
        if (std::isalnum(code) == 0) {
            continue;
        }
        for (int row = 0; row < GetParam().height; ++row) {
            EXPECT_EQ(Glyph(code)[row] & 1, 0) << "'" << static_cast<char>(code) << "' row " << row;
        }
    }
}

// Two printable codes with one picture would be a drawing slip (say 'O'
// pasted as '0', or 'l' as 'I').
TEST_P(FontSet, PrintableGlyphsAreAllDifferent) {
    const size_t bytes = static_cast<size_t>(GetParam().height);
    for (int a = 32; a <= 126; ++a) {
        for (int b = a + 1; b <= 126; ++b) {
            EXPECT_NE(std::memcmp(Glyph(a), Glyph(b), bytes), 0)
                << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "'";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSets, FontSet, testing::ValuesIn(setShapes), SetName);

TEST(FontTable, UnknownSetsHaveNoTable) {
    for (int16_t set : {int16_t{-1}, int16_t{3}, int16_t{256}}) {
        EXPECT_EQ(FontTable(set), nullptr) << set;
        EXPECT_EQ(FontGlyphHeight(set), 0) << set;
    }
}

// The 8 x 14 set is the 8 x 16 drawing without its blank top and bottom rows.
TEST(FontTable, Set14IsSet16WithoutTheOuterRows) {
    const uint8_t* tall = FontTable(1);
    const uint8_t* cut = FontTable(2);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(tall[code * 16], 0) << code;
        EXPECT_EQ(tall[code * 16 + 15], 0) << code;
        EXPECT_EQ(std::memcmp(tall + code * 16 + 1, cut + code * 14, 14), 0) << code;
    }
}

}  // namespace
