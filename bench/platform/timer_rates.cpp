// Measures the timer service's rates on the real clock while polling like
// the game. Each rate is taken between the first and the last change seen of
// its count, so the phase of the first tick does not enter it; the counts
// over the whole run are printed too. Run it with
//   --headless --realtime --script FILE --stats
// where FILE holds "wait 60000".
#include <cinttypes>
#include <cstdio>

#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "port/entry.h"

namespace {

struct Seen {
    const char* name;
    uint64_t first = 0, last = 0;  // ns of the first and last change
    uint64_t atFirst = 0, atLast = 0;
    uint64_t value = 0;
    bool started = false;

    void Observe(uint64_t v, uint64_t now) {
        if (v == value && started)
            return;
        if (!started) {
            started = true;
            first = now;
            atFirst = v;
        }
        value = v;
        last = now;
        atLast = v;
    }
    double Rate() const {
        return last > first
                   ? static_cast<double>(atLast - atFirst) * 1e9 / static_cast<double>(last - first)
                   : 0.0;
    }
};

Seen seen[4] = {{"base"}, {"timer1"}, {"timer2"}, {"fine"}};
uint64_t polls = 0;
uint64_t start = 0;

void Report() {
    const double elapsed = static_cast<double>(PlatformNanos() - start) / 1e9;
    std::printf("over %.3f s, %.1f polls/s:", elapsed, static_cast<double>(polls) / elapsed);
    for (const Seen& s : seen)
        std::printf(" %s %.4f/s", s.name, s.Rate());
    std::printf("\n");
    std::fflush(stdout);
    PlatformExit(0);
}

void RatesMain() {
    PlatformSetQuitHandler(Report);
    StartGameTimers();
    start = PlatformNanos();
    for (;;) {
        const uint64_t now = PlatformNanos();
        seen[0].Observe(BaseTicks(), now);
        seen[1].Observe(TimerCount(1), now);
        seen[2].Observe(TimerCount(2), now);
        seen[3].Observe(static_cast<uint32_t>(FineClock()), now);
        ++polls;
        PlatformWait();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return PlatformRun(argc, argv, RatesMain);
}
