// The timer service. Channel 0 of the interval timer and its interrupt are
// modelled on a 64-bit monotonic clock: from the moment the channel was last
// programmed, the base ticks due by time t are the whole divisor periods of
// the 1193182 Hz input clock that fit into the time since. Every read first
// runs the interrupt handler once for each tick that has come due, so counts
// advance exactly as they would under a real interrupt (merged when the game
// polls late) and never drift, however the polls fall.
#include "input/timer.h"

#include <algorithm>
#include <array>

#include "machine/platform.h"

namespace {

__extension__ typedef unsigned __int128 Wide;  // for time x rate without overflow

constexpr uint32_t kInputClock = kInputClockHz;
constexpr uint32_t kChainPeriod = 65536;  // the system's own tick

struct SoftwareTimer {
    uint32_t divisor = 65536;
    uint32_t accumulator = 0;
    uint32_t count = 0;
};

struct TimerState {
    uint32_t baseDivisor = 65536;
    uint32_t chainAccumulator = 0;
    uint32_t baseTicks = 0;
    std::array<SoftwareTimer, 9> timers{};  // 1..8; 0 unused
    uint8_t enableMask = 0;
    bool installed = false;
    // Channel 0: the period it was last programmed with and when.
    uint32_t channelPeriod = 65536;
    uint64_t programmedAt = 0;
    uint64_t ticksRun = 0;  // handler runs since programmedAt
    // Totals that no reset touches, for --stats.
    uint64_t totalBase = 0;
    uint64_t totalTimer1 = 0;
    uint64_t totalTimer2 = 0;
    uint64_t fineUnits = 0;
    bool statsRegistered = false;
};

TimerState state;
uint64_t (*clockSource)() = nullptr;

// Pausing stops the service's own clock: everything below counts against
// the clock less the time spent paused, and while paused it stands still.
uint64_t pausedTotal = 0;
uint64_t pausedAt = 0;
bool paused = false;

uint64_t SourceNow() {
    return clockSource != nullptr ? clockSource() : PlatformNanos();
}

uint64_t Now() {
    return (paused ? pausedAt : SourceNow()) - pausedTotal;
}

// Tells the platform's wait when the next tick falls, on its own clock.
// While paused no count changes, but a wait that wakes at the tick rate
// still sees the key that ends the pause at once (keys end any wait) and
// sleeps in between, rather than waking every millisecond.
void ShareSchedule() {
    if (clockSource != nullptr)
        return;  // waits on the platform's clock do not see an injected one
    PlatformSetTickSchedule(state.programmedAt + pausedTotal,
                            state.installed ? state.channelPeriod : 0);
}

uint32_t DivisorFor(uint16_t hz) {
    return hz == 0 ? 65536u : kInputClock / hz;
}

// Fine-clock units (1193182 / 256 per second) in ns of clock time.
uint64_t FineUnitsAt(uint64_t ns) {
    return static_cast<uint64_t>(static_cast<Wide>(ns) * kInputClock / (256ull * 1000000000ull));
}

// The interrupt handler, once per base tick.
void TimerInterrupt() {
    state.chainAccumulator += state.baseDivisor;
    for (int n = 8; n >= 1; --n) {
        if ((state.enableMask & (1u << (n - 1))) == 0)
            continue;
        SoftwareTimer& t = state.timers[n];
        t.accumulator += state.baseDivisor;
        if (t.accumulator >= t.divisor) {
            t.accumulator -= t.divisor;
            ++t.count;
            if (n == 1)
                ++state.totalTimer1;
            if (n == 2)
                ++state.totalTimer2;
        }
    }
    // The system's handler would run here; its day count is FineClock's clock.
    if (state.chainAccumulator >= kChainPeriod)
        state.chainAccumulator -= kChainPeriod;
    ++state.baseTicks;
    ++state.totalBase;
}

// Runs the handler for every base tick due by now. A pass reads the counts
// several times at one clock reading; the wide divisions are worked out once
// for each reading and channel set-up.
void CatchUp() {
    const uint64_t now = Now();
    static uint64_t lastNow = 0, lastProgrammedAt = 0;
    static uint32_t lastPeriod = 0;
    static bool lastInstalled = false, caughtUp = false;
    if (caughtUp && now == lastNow && state.programmedAt == lastProgrammedAt &&
        state.channelPeriod == lastPeriod && state.installed == lastInstalled)
        return;
    caughtUp = true;
    lastNow = now;
    lastProgrammedAt = state.programmedAt;
    lastPeriod = state.channelPeriod;
    lastInstalled = state.installed;
    state.fineUnits = FineUnitsAt(now);
    if (!state.installed || now <= state.programmedAt)
        return;
    const auto elapsed = static_cast<Wide>(now - state.programmedAt);
    const auto due = static_cast<uint64_t>(elapsed * kInputClock /
                                           (static_cast<Wide>(state.channelPeriod) * 1000000000u));
    while (state.ticksRun < due) {
        TimerInterrupt();
        ++state.ticksRun;
    }
}

// Programming channel 0 restarts its count: a fresh phase from now.
void ProgramChannel0(uint32_t divisor) {
    CatchUp();
    const uint32_t low = divisor & 0xFFFFu;
    state.channelPeriod = low == 0 ? 65536u : low;
    state.programmedAt = Now();
    state.ticksRun = 0;
    // Waits on the platform's own clock may sleep from one tick to the next.
    ShareSchedule();
}

void RemoveOnExit() {
    RemoveTimer();
}

}  // namespace

void PauseTimer() {
    if (paused)
        return;
    CatchUp();
    pausedAt = SourceNow();
    paused = true;
    ShareSchedule();
}

void ResumeTimer() {
    if (!paused)
        return;
    pausedTotal += SourceNow() - pausedAt;
    paused = false;
    ShareSchedule();
}

bool TimerPaused() {
    return paused;
}

void SetTimerClock(uint64_t (*clock)()) {
    clockSource = clock;
}

void SetBaseRate(uint16_t hz) {
    CatchUp();
    state.baseDivisor = DivisorFor(hz);
    ProgramChannel0(state.baseDivisor);
}

void SetTimerRate(uint16_t hz, int16_t n) {
    if (n < 1 || n > 8)
        return;
    CatchUp();
    state.timers[n].divisor = DivisorFor(hz);
}

void InstallTimer() {
    CatchUp();
    if (!state.installed) {
        state.installed = true;
        PlatformAddExitHook(RemoveOnExit);
    }
    ProgramChannel0(state.baseDivisor);
    state.baseTicks = 0;
    state.enableMask = 0;
    for (SoftwareTimer& t : state.timers) {
        t.count = 0;
        t.accumulator = 0;
    }
    if (!state.statsRegistered) {
        state.statsRegistered = true;
        PlatformRegisterStat("base", &state.totalBase);
        PlatformRegisterStat("timer1", &state.totalTimer1);
        PlatformRegisterStat("timer2", &state.totalTimer2);
        PlatformRegisterStat("fine", &state.fineUnits);
    }
}

void RemoveTimer() {
    if (!state.installed)
        return;
    CatchUp();
    state.installed = false;
    ProgramChannel0(0);  // 0 is taken as 65536: the standard rate
    PlatformRemoveExitHook(RemoveOnExit);
}

void EnableTimer(int16_t n) {
    if (n < 1 || n > 8)
        return;
    CatchUp();
    state.enableMask = static_cast<uint8_t>(state.enableMask | (1u << (n - 1)));
}

void DisableTimer(int16_t n) {
    if (n < 1 || n > 8)
        return;
    CatchUp();
    state.enableMask = static_cast<uint8_t>(state.enableMask & ~(1u << (n - 1)));
}

uint32_t TimerCount(int16_t n) {
    if (n < 1 || n > 8)
        return 0;
    CatchUp();
    return state.timers[n].count;
}

void ResetTimerCount(int16_t n) {
    if (n < 1 || n > 8)
        return;
    CatchUp();
    state.timers[n].count = 0;
}

uint32_t BaseTicks() {
    CatchUp();
    return state.baseTicks;
}

void ResetBaseTicks() {
    CatchUp();
    state.baseTicks = 0;
}

void WakeAtFineClock(int32_t reading) {
    if (clockSource != nullptr)
        return;  // an injected clock is not the platform's
    CatchUp();
    const auto ahead = static_cast<int32_t>(static_cast<uint32_t>(reading) -
                                            static_cast<uint32_t>(state.fineUnits));
    if (ahead <= 0)
        return;
    const uint64_t target = state.fineUnits + static_cast<uint64_t>(ahead);
    // The first nanosecond at which FineUnitsAt reaches target.
    const Wide scale = 256ull * 1000000000ull;
    if (paused)
        return;  // nothing falls due while the clock stands still
    PlatformWakeBy(
        pausedTotal +
        static_cast<uint64_t>((static_cast<Wide>(target) * scale + kInputClock - 1) / kInputClock));
}

void WakeAtBaseTicks(uint32_t ticks) {
    if (clockSource != nullptr || paused)
        return;  // an injected clock is not the platform's; paused, nothing counts
    CatchUp();
    if (!state.installed || state.baseTicks >= ticks)
        return;
    // The first tick from now at which the base count reaches ticks or an
    // enabled timer's accumulator reaches its divisor.
    uint64_t first = ticks - state.baseTicks;
    for (int n = 1; n <= 8; ++n) {
        if ((state.enableMask & (1u << (n - 1))) == 0)
            continue;
        const SoftwareTimer& t = state.timers[n];
        const uint64_t short_ = t.divisor > t.accumulator ? t.divisor - t.accumulator : 0;
        const uint64_t at =
            state.baseDivisor == 0
                ? 1
                : std::max<uint64_t>(1, (short_ + state.baseDivisor - 1) / state.baseDivisor);
        first = std::min(first, at);
    }
    PlatformQuietTicks(static_cast<uint32_t>(std::min<uint64_t>(first, 1000)));
}

int32_t FineClock() {
    CatchUp();
    return static_cast<int32_t>(static_cast<uint32_t>(state.fineUnits));
}
