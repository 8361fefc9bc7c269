// The --stats line.
#pragma once

#include <cstdint>
#include <string>

// Elapsed time, CPU, presented frames and every registered counter as a rate
// since its registration.
std::string StatsLine(uint64_t framesPresented);
// Frames shown by the window (0 headless).
void StatsAddFrame();
uint64_t StatsFrames();
