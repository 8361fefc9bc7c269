// The --stats line: each registered counter (machine/counters.h) as a rate
// per second over the time since it was registered.
#include "port/stats.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>

#include "machine/counters.h"
#include "machine/platform.h"
#include "port/sound/sound.h"

namespace {

std::atomic<uint64_t> framesPresented{0};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Rate(uint64_t count, uint64_t nanos) {
    return nanos == 0 ? 0.0 : static_cast<double>(count) * 1e9 / static_cast<double>(nanos);
}

}  // namespace

void StatsAddFrame() {
    ++framesPresented;
}

uint64_t StatsFrames() {
    return framesPresented;
}

std::string StatsLine(uint64_t frames) {
    const uint64_t now = PlatformNanos();
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "stats: elapsed %.3f s, cpu %.3f s, frames %.3f/s",
                  static_cast<double>(now) / 1e9, CpuSeconds(), Rate(frames, now));
    std::string line = buffer;
    for (const RegisteredStat& s : RegisteredStats()) {
        std::snprintf(buffer, sizeof buffer, ", %s %.3f/s", s.name,
                      Rate(*s.counter - s.startValue, now - s.startNanos));
        line += buffer;
    }
    // Counts, not rates: which sounds a run asked for.
    const std::string sounds = SoundReport();
    return sounds.empty() ? line : line + "; " + sounds;
}
