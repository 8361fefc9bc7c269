// The headless input script: its timeline and its errors.
#include <gtest/gtest.h>

#include "port/script.h"

namespace {

// Nanoseconds in a millisecond: scripts count in milliseconds, actions in nanoseconds.
constexpr uint64_t kMs = 1000000;

// The clock moves only with wait, tap and type. The two waits bring it to 1020 ms; tap holds Esc
// for 50 ms and leaves 50 ms after it, so typing starts at 1120. Four characters at 100 ms each
// then put the screenshot, and the end, at 1520. The text also mixes in a CRLF ending, upper-case
// commands and a path with a blank.
TEST(ScriptTest, BuildsTheTimeline) {
    Script s;
    ASSERT_EQ(ParseScript("# start\n"
                          "wait 1000\r\n"
                          "PRESS up   # held\n"
                          "\n"
                          "wait 20\n"
                          "release Up\n"
                          "tap esc\n"
                          "type Ab 1\n"
                          "screenshot out dir/shot 1.bmp\n",
                          s),
              "");
    // The typed character is 0 for releases and for keys without one, such as Up. A capital comes
    // from this field alone: 'A' has the scan code of the A key and no Shift press around it.
    struct Want {
        uint64_t atMs;
        uint8_t code;
        bool down;
        char typed;
    };
    const Want want[] = {
        {1000, 0x48, true, 0},   {1020, 0x48, false, 0},  {1020, 0x01, true, 27},
        {1070, 0x01, false, 0},  {1120, 0x1E, true, 'A'}, {1170, 0x1E, false, 0},
        {1220, 0x30, true, 'b'}, {1270, 0x30, false, 0},  {1320, 0x39, true, ' '},
        {1370, 0x39, false, 0},  {1420, 0x02, true, '1'}, {1470, 0x02, false, 0},
    };
    // Twelve key actions and the screenshot. This must be an ASSERT, since the loop below indexes
    // by the expected size.
    ASSERT_EQ(s.actions.size(), std::size(want) + 1);
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const ScriptAction& a = s.actions[i];
        EXPECT_EQ(a.kind, ScriptAction::Kind::Key);
        EXPECT_EQ(a.atNanos, want[i].atMs * kMs);
        EXPECT_EQ(a.scanCode, want[i].code);
        EXPECT_EQ(a.down, want[i].down);
        EXPECT_EQ(a.typed, want[i].typed);
    }
    EXPECT_EQ(s.actions.back().kind, ScriptAction::Kind::Screenshot);
    EXPECT_EQ(s.actions.back().path, "out dir/shot 1.bmp");
    EXPECT_EQ(s.actions.back().atNanos, 1520 * kMs);
    EXPECT_EQ(s.endNanos, 1520 * kMs);
}

TEST(ScriptTest, EveryKeyNameIsKnownInAnyCase) {
    const char* names[] = {"Esc",  "ENTER", "space", "Backspace", "tab", "Up", "down",
                           "LEFT", "Right", "a",     "Z",         "0",   "9"};
    for (const char* name : names) {
        // Starting from zero catches a lookup that reports success without setting the code.
        uint8_t code = 0;
        char typed = 0;
        EXPECT_TRUE(LookUpScriptKey(name, code, typed)) << name;
        EXPECT_NE(code, 0) << name;
    }
}

TEST(ScriptTest, EmptyScriptEndsAtOnce) {
    Script s;
    ASSERT_EQ(ParseScript("# nothing\n\n", s), "");
    EXPECT_TRUE(s.actions.empty());
    EXPECT_EQ(s.endNanos, 0u);
}

// Blank lines count towards the line number, and a comment is cut off before the argument is
// checked, so a screenshot followed only by one has no name. The argument is the whole rest of the
// line, which is why "10 20" is quoted entire. A wait can also be refused for its size, as the
// eleven-digit one is, and ".png" in a directory name does not count as an ending.
TEST(ScriptTest, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"jump\n", "line 1: unknown command \"jump\""},
        {"wait 10\npress F1\n", "line 2: unknown key \"F1\""},
        {"tap\n", "line 1: unknown key \"\""},
        {"release Upp\n", "line 1: unknown key \"Upp\""},
        {"\n\nwait -5\n", "line 3: wait needs a whole number of milliseconds, not \"-5\""},
        {"wait 1.5\n", "line 1: wait needs a whole number of milliseconds, not \"1.5\""},
        {"wait\n", "line 1: wait needs a whole number of milliseconds, not \"\""},
        {"wait 99999999999\n",
         "line 1: wait needs a whole number of milliseconds, not \"99999999999\""},
        {"wait 10 20\n", "line 1: wait needs a whole number of milliseconds, not \"10 20\""},
        {"type a.b\n", "line 1: cannot type \".\" (letters, digits and blanks only)"},
        {"type\n", "line 1: type needs the text to type"},
        {"screenshot   # no name\n", "line 1: screenshot needs a file name"},
        {"screenshot a.jpg\n",
         "line 1: screenshot needs a name ending in .bmp or .png, not \"a.jpg\""},
        {"screenshot shot\n",
         "line 1: screenshot needs a name ending in .bmp or .png, not \"shot\""},
        {"screenshot dir.png/shot\n",
         "line 1: screenshot needs a name ending in .bmp or .png, not \"dir.png/shot\""},
    };
    for (const Case& c : cases) {
        Script s;
        EXPECT_EQ(ParseScript(c.text, s), c.error) << c.text;
    }
}

}  // namespace
