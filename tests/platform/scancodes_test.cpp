// SDL scancodes are USB usage codes; the expected set-1 codes are the PC's.
#include <gtest/gtest.h>

#include <set>

#include "backends/window/scancodes.h"

namespace {

// Extended keys share a code with the plain key of the same set-1 number, because a single byte
// has no room for the E0 prefix: the Up arrow and keypad 8 both give 0x48, and both Ctrl keys give
// 0x1D. Zero stands for no code, as for F13, for usage 0, for a negative index and for one far
// past the table.
TEST(ScancodesTest, KeysMapToTheirSetOneCodes) {
    struct Case {
        const char* key;
        int usb;
        uint8_t setOne;
    };
    const Case cases[] = {
        {"A", 0x04, 0x1E},
        {"M", 0x10, 0x32},
        {"Q", 0x14, 0x10},
        {"Z", 0x1D, 0x2C},
        {"1", 0x1E, 0x02},
        {"0", 0x27, 0x0B},
        {"Enter", 0x28, 0x1C},
        {"Esc", 0x29, 0x01},
        {"Backspace", 0x2A, 0x0E},
        {"Tab", 0x2B, 0x0F},
        {"Space", 0x2C, 0x39},
        {"F1", 0x3A, 0x3B},
        {"F10", 0x43, 0x44},
        {"F11", 0x44, 0x57},
        {"F12", 0x45, 0x58},
        {"Right", 0x4F, 0x4D},
        {"Left", 0x50, 0x4B},
        {"Down", 0x51, 0x50},
        {"Up", 0x52, 0x48},
        {"Home", 0x4A, 0x47},
        {"Delete", 0x4C, 0x53},
        {"Keypad 8", 0x60, 0x48},
        {"Keypad 2", 0x5A, 0x50},
        {"Keypad 5", 0x5D, 0x4C},
        {"Keypad Enter", 0x58, 0x1C},
        {"Keypad /", 0x54, 0x35},
        {"Left Ctrl", 0xE0, 0x1D},
        {"Left Shift", 0xE1, 0x2A},
        {"Left Alt", 0xE2, 0x38},
        {"Right Ctrl", 0xE4, 0x1D},
        {"Right Shift", 0xE5, 0x36},
        {"Right Alt", 0xE6, 0x38},
        {"Non-US \\", 0x64, 0x56},
        {"Ro", 0x87, 0x73},
        {"F13", 0x68, 0},
        {"none", 0, 0},
        {"negative", -1, 0},
        {"past the end", 100000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetOneCode(c.usb), c.setOne) << c.key;
}

// The usages 0x04 to 0x27 are 36 neighbours, so a slip in the table shows up as a zero or as a
// failed insert into the set.
TEST(ScancodesTest, LettersAndDigitsAreDistinctAndEveryCodeFitsTheTable) {
    std::set<uint8_t> seen;
    for (int usb = 0x04; usb <= 0x27; ++usb) {  // A..Z, 1..9, 0
        const uint8_t code = SetOneCode(usb);
        EXPECT_NE(code, 0) << usb;
        EXPECT_TRUE(seen.insert(code).second) << usb;
    }
    // Codes stay below 128 because set 1 uses the top bit of the byte to mark a release.
    for (int usb = 0; usb < 512; ++usb)
        EXPECT_LT(SetOneCode(usb), 128) << usb;
}

}  // namespace
