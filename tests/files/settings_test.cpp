/*
 * Checks that the video choice is read from the second item of the settings file as a 16-bit
 * number, and that a missing, short or out-of-range file ends the program with a message and exit
 * code 255.
 */
#include "game/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/files/temp_folder.h"

using namespace std::string_literals;

namespace {

struct SettingsCase {
    std::string bytes;
    int16_t value;
};

TEST(ReadVideoChoice, ReadsTheSecondItem) {
    // The first item runs to the CR, commas included, while a comma or blank ends the number.
    // Rounding precedes the range check, so 32767.4 still fits; an empty second line counts as 0.
    const SettingsCase cases[] = {
        {"Plimbo settings\r\n2\r\n", 2},
        {"x\r\n 2\r\n", 2},
        {"x\r\n7", 7},
        {"x\r2\r", 2},
        {"x, y, z\r\n1,5\r\n", 1},
        {"x\r\n-3.5 9\r\n", -4},
        {"x\r\n&H10\r\n", 16},
        {"x\r\n&O777\r\n", 511},
        {"x\r\n2E2\r\n", 200},
        {"x\r\nabc\r\n", 0},
        {"x\r\n\r\n", 0},
        {"x\r\n-32768", -32768},
        {"x\r\n32767.4", 32767},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.Write("data/settings.ini", c.bytes);
        EXPECT_EQ(ReadVideoChoice(), c.value) << c.bytes;
    }
}

struct FailureCase {
    std::string bytes;
    const char* message;
};

TEST(ReadVideoChoiceDeathTest, BadFilesAreFatal) {
    // Without a CR, "x\n2\n" is all first item. Blanks alone are no item, unlike an empty line.
    // &HFFFF is 65535, not -1, and so overflows.
    const FailureCase cases[] = {
        {"", "Input past end of file"},
        {"x\n2\n", "Input past end of file"},
        {"x\r\n\x1a"
         "2\r\n",
         "Input past end of file"},
        {"x\r\n   ", "Input past end of file"},
        {"x\r\n32768\r\n", "Overflow"},
        {"x\r\n-32769\r\n", "Overflow"},
        {"x\r\n1E5\r\n", "Overflow"},
        {"x\r\n&HFFFF\r\n", "Overflow"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.Write("data/settings.ini", c.bytes);
        // The exit happens in a child process, so the loop goes on to the next case.
        EXPECT_EXIT(ReadVideoChoice(), testing::ExitedWithCode(255), "^"s + c.message + "\n")
            << c.bytes;
    }
}

TEST(ReadVideoChoiceDeathTest, MissingFileOrFolder) {
    TempFolder folder;
    EXPECT_EXIT(ReadVideoChoice(), testing::ExitedWithCode(255), "^File not found\n");
    // This remove only takes an empty folder, so no settings file may be written before it.
    std::filesystem::remove("data");
    EXPECT_EXIT(ReadVideoChoice(), testing::ExitedWithCode(255), "^Path not found\n");
}

}  // namespace
