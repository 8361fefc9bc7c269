// The timer service against a clock the test moves by hand.
#include <gtest/gtest.h>

#include "input/timer.h"
#include "machine/clock.h"
#include "machine/platform.h"
#include "machine/wait.h"

namespace {

uint64_t fakeNow = 0;
uint64_t FakeClock() {
    return fakeNow;
}

constexpr uint64_t kSecond = 1000000000;

// The moment the k-th base tick at 100 Hz (divisor 11931) comes due, in ns
// after the channel was programmed: the first instant with
// t * 1193182 / (11931 * 1e9) >= k.
uint64_t TickTime(uint64_t k) {
    const uint64_t num = k * 11931ull * kSecond;
    return (num + 1193182 - 1) / 1193182;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTimerClock(FakeClock);
        fakeNow = 1000 * kSecond;  // any start will do: phases count from installation
        RemoveTimer();
        SetBaseRate(100);
        SetTimerRate(7, 1);
        SetTimerRate(10, 2);
        InstallTimer();
        start = fakeNow;
    }
    void TearDown() override {
        RemoveTimer();
        SetTimerClock(nullptr);
    }
    void AtTick(uint64_t k) { fakeNow = start + TickTime(k); }
    uint64_t start = 0;
};

TEST_F(TimerTest, FirstTickOfEachRateComesOnTime) {
    struct Case {
        uint16_t hz;
        int16_t timer;
        uint64_t firstTick;  // the base tick on which the count first reaches 1
    };
    const Case cases[] = {
        {7, 1, 15},   // divisor 170454: 14 x 11931 = 167034 falls short
        {10, 2, 11},  // divisor 119318: 10 x 11931 = 119310 falls short by 8
        {100, 3, 1},  // same as the base rate
        {0, 4, 6},    // rate 0 means divisor 65536
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        SetTimerRate(c.hz, c.timer);
        InstallTimer();
        start = fakeNow;
        EnableTimer(c.timer);
        fakeNow = start + TickTime(c.firstTick) - 1;
        EXPECT_EQ(TimerCount(c.timer), 0u);
        EXPECT_EQ(BaseTicks(), c.firstTick - 1);
        AtTick(c.firstTick);
        EXPECT_EQ(TimerCount(c.timer), 1u);
        EXPECT_EQ(BaseTicks(), c.firstTick);
    }
}

TEST_F(TimerTest, FasterThanTheBaseRateAdvancesOncePerBaseTick) {
    SetTimerRate(1000, 5);
    EnableTimer(5);
    AtTick(100);
    EXPECT_EQ(TimerCount(5), 100u);
}

TEST_F(TimerTest, NoDriftOverAnHourWhetherPolledOftenOrOnce) {
    EnableTimer(1);
    EnableTimer(2);
    // Polled every 7 ms, consuming the counts as the game does.
    uint64_t base = 0, one = 0, two = 0;
    for (fakeNow = start; fakeNow <= start + 3600 * kSecond; fakeNow += 7000000) {
        base += BaseTicks();
        one += TimerCount(1);
        two += TimerCount(2);
        ResetBaseTicks();
        ResetTimerCount(1);
        ResetTimerCount(2);
    }
    fakeNow = start + 3600 * kSecond;
    base += BaseTicks();
    one += TimerCount(1);
    two += TimerCount(2);
    // 3600 s x 1193182 / 11931 = 360024.7 base ticks; a software timer ticks
    // floor(360024 x 11931 / divisor) times: 25200.03 and 35999.96 - exactly
    // rate x time, less the phase of the tick still under way.
    EXPECT_EQ(base, 360024u);
    EXPECT_EQ(one, 25200u);
    EXPECT_EQ(two, 35999u);

    // The same hour with a single late poll gives the same counts, merged.
    InstallTimer();
    start = fakeNow;
    EnableTimer(1);
    EnableTimer(2);
    fakeNow = start + 3600 * kSecond;
    EXPECT_EQ(BaseTicks(), 360024u);
    EXPECT_EQ(TimerCount(1), 25200u);
    EXPECT_EQ(TimerCount(2), 35999u);
}

TEST_F(TimerTest, ResetKeepsThePhase) {
    EnableTimer(1);
    AtTick(16);
    ASSERT_EQ(TimerCount(1), 1u);
    ResetTimerCount(1);
    // The second tick is due when 2 x 170454 periods have accumulated:
    // 28 x 11931 = 334068 < 340908 <= 29 x 11931.
    AtTick(28);
    EXPECT_EQ(TimerCount(1), 0u);
    AtTick(29);
    EXPECT_EQ(TimerCount(1), 1u);
}

TEST_F(TimerTest, OutOfRangeTimerNumbersChangeNothing) {
    EnableTimer(0);
    EnableTimer(9);
    SetTimerRate(100, 0);
    SetTimerRate(100, 9);
    AtTick(50);
    for (int16_t n = 0; n <= 9; ++n)
        EXPECT_EQ(TimerCount(n), 0u) << n;
    EnableTimer(1);
    DisableTimer(0);
    DisableTimer(9);
    AtTick(50 + 30);
    EXPECT_EQ(TimerCount(1), 2u);
}

TEST_F(TimerTest, DisabledTimerKeepsItsCount) {
    EnableTimer(2);
    AtTick(40);
    const uint32_t held = TimerCount(2);
    ASSERT_EQ(held, 3u);
    DisableTimer(2);
    AtTick(400);
    EXPECT_EQ(TimerCount(2), held);
    EnableTimer(2);
    AtTick(440);
    EXPECT_GT(TimerCount(2), held);
}

TEST_F(TimerTest, InstallAgainZeroesCountsAndMaskButStaysInstalledOnce) {
    EnableTimer(1);
    AtTick(100);
    ASSERT_GT(TimerCount(1), 0u);
    InstallTimer();
    EXPECT_EQ(BaseTicks(), 0u);
    EXPECT_EQ(TimerCount(1), 0u);
    fakeNow += 10 * kSecond;
    EXPECT_GT(BaseTicks(), 0u);
    EXPECT_EQ(TimerCount(1), 0u);  // the enable mask was cleared too
    // One removal undoes both installations: the counts stop.
    RemoveTimer();
    const uint32_t frozen = BaseTicks();
    fakeNow += 10 * kSecond;
    EXPECT_EQ(BaseTicks(), frozen);
}

TEST_F(TimerTest, RemoveWhenNotInstalledDoesNothing) {
    EnableTimer(2);
    AtTick(50);
    RemoveTimer();
    const uint32_t base = BaseTicks();
    const uint32_t two = TimerCount(2);
    RemoveTimer();
    fakeNow += kSecond;
    EXPECT_EQ(BaseTicks(), base);
    EXPECT_EQ(TimerCount(2), two);
    ResetTimerCount(2);  // resets still work on a stopped service
    EXPECT_EQ(TimerCount(2), 0u);
}

TEST_F(TimerTest, FineClockCountsQuarterTicksOfTheStandardRate) {
    fakeNow = 0;
    EXPECT_EQ(FineClock(), 0);
    fakeNow = kSecond;
    EXPECT_EQ(FineClock(), 4660);  // 1193182 / 256 = 4660.9
    fakeNow = 3600 * kSecond;
    EXPECT_EQ(FineClock(), 16779121);  // 3600 x 1193182 / 256 = 16779121.9
    // One standard tick (65536 input periods) apart: 256 units.
    const uint64_t tick = 65536ull * kSecond / 1193182;
    fakeNow = 12345 * kSecond;
    const int32_t before = FineClock();
    fakeNow += tick;
    EXPECT_NEAR(FineClock() - before, 256, 1);
}

}  // namespace

// A pause stops every count and the fine clock; after it they carry on as if
// the paused stretch had never been, mid-tick phases included.
TEST_F(TimerTest, APauseIsCutOutOfTime) {
    EnableTimer(1);
    EnableTimer(2);
    struct Reading {
        uint32_t base, timer1, timer2;
        int32_t fine;
        bool operator==(const Reading&) const = default;
    };
    auto read = [] { return Reading{BaseTicks(), TimerCount(1), TimerCount(2), FineClock()}; };
    // Pauses of various lengths, some starting and ending between ticks.
    const uint64_t pauses[][2] = {{TickTime(3) + 17, 3 * kSecond},
                                  {TickTime(40), 1},
                                  {TickTime(41) - 1, 250 * kSecond / 1000 + 3}};
    uint64_t pausedSoFar = 0;
    for (const auto& [at, length] : pauses) {
        fakeNow = start + at + pausedSoFar;
        PauseTimer();
        const Reading before = read();
        fakeNow += length;
        EXPECT_EQ(read(), before) << "counts moved while paused";
        EXPECT_TRUE(TimerPaused());
        ResumeTimer();
        EXPECT_EQ(read(), before) << "resuming jumped";
        pausedSoFar += length;
    }
    EXPECT_FALSE(TimerPaused());
    // Much later: exactly what an unpaused run shows at the same playing time.
    fakeNow = start + TickTime(500) + pausedSoFar;
    const Reading paused = read();
    RemoveTimer();
    InstallTimer();
    EnableTimer(1);
    EnableTimer(2);
    ResetBaseTicks();
    const uint64_t restart = fakeNow;
    fakeNow = restart + TickTime(500);
    const Reading straight = read();
    EXPECT_EQ(paused.base, straight.base);
    EXPECT_EQ(paused.timer1, straight.timer1);
    EXPECT_EQ(paused.timer2, straight.timer2);
}

// On the platform's clock, between physics steps the play loop's wait may
// sleep through ticks: every tick it sleeps through changes nothing the loop
// reads (the base count stays below 2, no enabled timer counts), and it wakes
// at the first tick that does.
TEST(TimerOnPlatformClock, WaitSleepsOnlyThroughTicksThatChangeNothing) {
    SetTimerClock(nullptr);
    // The service's paused total from the tests on the hand-moved clock is
    // counted off this clock too: start well past it.
    ClockAdvanceVirtual(3600 * kSecond);
    PlatformWakeBy(0);
    RemoveTimer();
    SetBaseRate(100);
    SetTimerRate(7, 1);
    SetTimerRate(10, 2);
    InstallTimer();
    EnableTimer(1);
    EnableTimer(2);
    int skipped = 0;
    for (int pass = 0; pass < 300; ++pass) {
        if (TimerCount(1) >= 1)
            ResetTimerCount(1);
        if (TimerCount(2) >= 1)
            ResetTimerCount(2);
        if (BaseTicks() >= 2)
            ResetBaseTicks();
        const uint64_t now = PlatformNanos();
        const uint64_t schedule = WaitDeadline(now);  // the next tick
        WakeAtBaseTicks(2);
        const uint64_t until = WaitDeadline(now);
        PlatformQuietTicks(0);
        ASSERT_GE(until, schedule);
        skipped += until > schedule ? 1 : 0;
        // Just before the deadline nothing the loop reads has changed...
        ClockAdvanceVirtual(until - 1 - now);
        ASSERT_LT(BaseTicks(), 2u) << pass;
        ASSERT_EQ(TimerCount(1), 0u) << pass;
        ASSERT_EQ(TimerCount(2), 0u) << pass;
        // ...and at it something has.
        ClockAdvanceVirtual(1);
        ASSERT_TRUE(BaseTicks() >= 2 || TimerCount(1) > 0 || TimerCount(2) > 0) << pass;
    }
    EXPECT_GT(skipped, 100);  // most steps sleep through the tick between them
    RemoveTimer();
}
