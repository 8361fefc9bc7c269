// How long a real-clock wait may sleep: to the next tick of the timer's
// schedule, never past it, and 1 ms without a schedule.
#include <gtest/gtest.h>

#include "machine/keys.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "machine/wait.h"

namespace {

constexpr uint64_t kMs = 1000000;

TEST(WaitTest, SleepsUntilTheNextTick) {
    // Base ticks at 100 Hz (divisor 11931) from 5 s on: tick k at
    // 5 s + ceil(k x 11931e9 / 1193182) ns; tick 1 at +9999313 ns.
    PlatformSetTickSchedule(5000 * kMs, 11931);
    struct Case {
        uint64_t now;
        uint64_t until;
    };
    const Case cases[] = {
        {5000 * kMs, 5000 * kMs + 9999313},
        {5000 * kMs + 9999312, 5000 * kMs + 9999313},
        {5000 * kMs + 9999313, 5000 * kMs + 19998626},  // exactly at a tick: the next one
        {4000 * kMs, 4001 * kMs},                       // before the schedule starts
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaitDeadline(c.now), c.until) << c.now;

    PlatformSetTickSchedule(0, 65535 * 2);  // a slow schedule is capped at 50 ms
    EXPECT_EQ(WaitDeadline(7 * kMs), 57 * kMs);
    PlatformSetTickSchedule(0, 0);
    EXPECT_EQ(WaitDeadline(7 * kMs), 8 * kMs);
}

// A reading of the fine clock asked for ends the next wait there, between
// ticks, and at once if it fell due while the pass ran; the wait after that
// one forgets it.
TEST(WaitTest, AReadingAskedForEndsTheNextWaitEvenIfItHasPassed) {
    PlatformSetTickSchedule(0, 11931);  // ticks at 9999313 ns and so on
    const uint64_t tick = 9999313;
    struct Case {
        uint64_t wakeBy;
        uint64_t until;
    };
    const Case cases[] = {
        {8 * kMs, 8 * kMs},  // before the tick: then
        {12 * kMs, tick},    // after it: the tick comes first
        {5 * kMs, 5 * kMs},  // passed already: no sleep at all
        {0, tick},           // none
    };
    for (const Case& c : cases) {
        PlatformWakeBy(c.wakeBy);
        const uint64_t until = WaitDeadline(7 * kMs);
        EXPECT_EQ(until, c.until) << c.wakeBy;
        EXPECT_EQ(WaitDeadlineIsWakeBy(until), c.wakeBy != 0 && until == c.wakeBy) << c.wakeBy;
    }
    PlatformWakeBy(5 * kMs);
    PlatformWait();  // takes it
    EXPECT_EQ(WaitDeadline(7 * kMs), tick);
    EXPECT_FALSE(WaitDeadlineIsWakeBy(5 * kMs));
    PlatformSetTickSchedule(0, 0);
}

// While the game watches keys only, a wait sleeps until one comes (or much
// later), but never while a release held back from the last wait is due.
TEST(WaitTest, WatchingKeysOnlySleepsUntilAKey) {
    PlatformSetTickSchedule(0, 11931);
    const uint64_t tick = WaitDeadline(7 * kMs);
    EXPECT_FALSE(PlatformSetKeysOnly(true));
    EXPECT_EQ(WaitDeadline(7 * kMs), 7 * kMs + kIdleWait);
    // A press and its release in one wait: the release waits for the next.
    const PlatformKeyHandler old = PlatformSetKeyHandler([](uint8_t, bool) {});
    KeysNewWait();
    PlatformPostKey(0x39, true);
    PlatformPostKey(0x39, false);
    KeysDrain();
    EXPECT_EQ(WaitDeadline(7 * kMs), tick);
    KeysNewWait();
    KeysDrain();
    EXPECT_EQ(WaitDeadline(7 * kMs), 7 * kMs + kIdleWait);
    PlatformSetKeyHandler(old);
    EXPECT_TRUE(PlatformSetKeysOnly(false));
    EXPECT_EQ(WaitDeadline(7 * kMs), tick);
    PlatformSetTickSchedule(0, 0);
}

}  // namespace
