// The counters registered for --stats (PlatformRegisterStat), for the port's
// report: each with its value and the clock when it was registered, so that
// a counter that starts late is not diluted.
#pragma once

#include <cstdint>
#include <vector>

struct RegisteredStat {
    const char* name;
    const uint64_t* counter;
    uint64_t startValue;
    uint64_t startNanos;
};

const std::vector<RegisteredStat>& RegisteredStats();
