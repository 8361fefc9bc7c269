/*
 * Checks how item text becomes a number and how a file's bytes are split into names, number texts
 * and lines. ParseItemNumber gives a value or marks it too big, and ItemNumberInRange then holds
 * that result against a field's limits. ItemReader moves through the bytes in order, so the read
 * call chosen decides how the next ones are split.
 */
#include "game/items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct NumberCase {
    const char* text;
    int64_t value;
};

TEST(ParseItemNumber, ConvertsAsFarAsTheTextFits) {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The exponent is applied before
    // rounding, or 1.5E3 would come out as 2000. Conversion stops at the first character that does
    // not fit, so &o19 gives 1, and text without a usable number gives 0.
    const NumberCase cases[] = {
        {"1500", 1500},
        {"-20", -20},
        {"+7", 7},
        {"007", 7},
        {"12abc", 12},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"0.5", 0},
        {"1.5", 2},
        {"9.5", 10},
        {"10.5", 10},
        {"2.51", 3},
        {"2.4999", 2},
        {".51", 1},
        {"0.05", 0},
        {"1.5E3", 1500},
        {"15e-1", 2},
        {"25E-1", 2},
        {"1E", 1},
        {"1e+2", 100},
        {"1e2.5", 100},
        {"5E-9", 0},
        {"&H1F", 31},
        {"&hff", 255},
        {"&O17", 15},
        {"&o19", 1},
        {"&H", 0},
        {"&X1", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"E5", 0},
        {"-0.4", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        ItemNumber number = ParseItemNumber(c.text);
        EXPECT_FALSE(number.tooBig) << c.text;
        EXPECT_EQ(number.value, c.value) << c.text;
    }
}

TEST(ParseItemNumber, FlagsMagnitudesNoFieldHolds) {
    // Twenty nines and 72 bits of hex are beyond a signed 64-bit integer. The last exponent is
    // itself beyond 32 bits and must not wrap round to a small one.
    for (const char* text :
         {"1E30", "99999999999999999999", "&HFFFFFFFFFFFFFFFFFF", "1e999999999999"}) {
        EXPECT_TRUE(ParseItemNumber(text).tooBig) << text;
    }
}

TEST(ItemNumberInRange, ChecksSixteenBitLimits) {
    EXPECT_TRUE(ItemNumberInRange(ParseItemNumber("32767"), INT16_MIN, INT16_MAX));
    EXPECT_TRUE(ItemNumberInRange(ParseItemNumber("-32768"), INT16_MIN, INT16_MAX));
    EXPECT_FALSE(ItemNumberInRange(ParseItemNumber("32768"), INT16_MIN, INT16_MAX));
    // Rounding comes before the check: -32768.6 becomes -32769, one below the limit.
    EXPECT_FALSE(ItemNumberInRange(ParseItemNumber("-32768.6"), INT16_MIN, INT16_MAX));
    EXPECT_FALSE(ItemNumberInRange(ParseItemNumber("1E30"), INT16_MIN, INT16_MAX));
}

// The scores file reads name, number, name, number, ...; expect lists what
// is read before the text runs out.
struct ReaderCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> expect;
};

TEST(ItemReader, ReadsNamesAndNumbersInTurn) {
    const ReaderCase cases[] = {
        {"as written", "Ace     \r\n 1500 \r\n", {"Ace", "1500"}},
        {"no trailing blanks", "Ace\r\n1500\r\n", {"Ace", "1500"}},
        {"lone CR", "Ace\r 1\rBo\r2", {"Ace", "1", "Bo", "2"}},
        {"commas", "Bob,12,Al,7", {"Bob", "12", "Al", "7"}},
        {"quoted with comma", "\"Smith, J\" , 20\r\n", {"Smith, J", "20"}},
        {"quoted with line end", "\"a\r\nb\"\r\n5\r\n", {"a\r\nb", "5"}},
        {"quoted then text", "\"Jo\"x\r\n", {"Jo", "x"}},
        {"unclosed quote", "\"Ace", {"Ace"}},
        {"lone LF is no line end", "Bob\n 12\n", {"Bob 12"}},
        {"1Ah ends the file",
         "Ace\r\n 1\r\n\x1a"
         "Bob\r\n 2\r\n",
         {"Ace", "1"}},
        {"NUL bytes skipped",
         "A\0ce\r\n 1\0"s
         "5\r\n",
         {"Ace", "15"}},
        {"blanks and tabs in front", "  \tJo  \r\n 3 \r\n", {"Jo", "3"}},
        {"empty name line", "\r\n 0 \r\n", {"", "0"}},
        {"blank then more text", "Al\r\n 12 Bo\r\n 3\r\n", {"Al", "12", "Bo", "3"}},
        {"blanks then end", "Ace\r\n   ", {"Ace"}},
        {"number item ends at its end", "Ace\r\n-20", {"Ace", "-20"}},
        {"letters as number", "Ace\r\nabc def\r\n", {"Ace", "abc", "def"}},
    };
    for (const auto& c : cases) {
        ItemReader reader(c.bytes, true);
        std::vector<std::string> got;
        std::string item;
        for (;;) {
            // An even count so far means a name is due, an odd one a number. A blank ends a number
            // but not a bare name, so "12 Bo" splits where "Bob 12" does not.
            bool ok = got.size() % 2 == 0 ? reader.ReadName(item) : reader.ReadNumberText(item);
            if (!ok)
                break;
            got.push_back(item);
        }
        EXPECT_EQ(got, c.expect) << c.what;
    }
}

TEST(ItemReader, LineEndsOnlyAtCarriageReturn) {
    ItemReader reader("first, line\nstill\r\nsecond\r"s, false);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "first, line\nstill");
    // The LF after the CR went with the first line, or this one would start with it.
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST(ItemReader, KeepsNulBytesUnlessAsked) {
    // The s suffix keeps the bytes after the NUL, and the split literal stops "\05" from being
    // read as one octal escape.
    ItemReader reader(
        "1\0"s
        "5"s,
        false);
    std::string item;
    ASSERT_TRUE(reader.ReadNumberText(item));
    EXPECT_EQ(ParseItemNumber(item).value, 1);
}

}  // namespace
