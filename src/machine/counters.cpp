/*
 * Keeps one list of counters with their starting readings.
 */
#include "machine/counters.h"

#include "machine/platform.h"

namespace {

std::vector<RegisteredStat>& Stats() {
    static std::vector<RegisteredStat> stats;
    return stats;
}

}  // namespace

// Reads counter at once and keeps its address: never null, and it must outlive the list's use.
void PlatformRegisterStat(const char* name, const uint64_t* counter) {
    Stats().push_back({name, counter, *counter, PlatformNanos()});
}

const std::vector<RegisteredStat>& RegisteredStats() {
    return Stats();
}
