// Key events without a handler: the buffered keyboard input of name entry.
#include <gtest/gtest.h>

#include "machine/platform.h"
#include "machine/testing.h"

namespace {

TEST(KeysTest, PressesQueueWhatTheyType) {
    PlatformSetKeyHandler(nullptr);
    struct Case {
        uint8_t code;
        char typed;
        std::string want;
    };
    // A key with a character queues just that character. One without queues two bytes, a zero and
    // its scan code; the length 2 is given because the string would otherwise end at the zero.
    const Case cases[] = {
        {0x1E, 'a', "a"},
        {0x1E, 'A', "A"},
        {0x0E, 8, "\b"},
        {0x1C, 13, "\r"},
        {0x48, 0, std::string("\0\x48", 2)},  // Up arrow
        {0x3B, 0, std::string("\0\x3B", 2)},  // F1
        {0x2A, 0, ""},                        // Shift
    };
    for (const Case& c : cases) {
        PlatformPostKey(c.code, true, c.typed);
        PlatformPostKey(c.code, false);  // releases type nothing
    }
    // Read only after all keys were posted, so their order is checked too.
    for (const Case& c : cases)
        EXPECT_EQ(PlatformWaitTyped(), c.want) << int(c.code);
}

TEST(KeysTest, FlushDropsWhatIsQueued) {
    PlatformSetKeyHandler(nullptr);
    PlatformPostKey(0x1E, true, 'a');
    // Only the "a" is queued at this point; the "b" comes later and has to survive.
    PlatformFlushTyped();
    PlatformPostKey(0x30, true, 'b');
    EXPECT_EQ(PlatformWaitTyped(), "b");
}

}  // namespace
