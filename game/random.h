// The game's random generator: one seed, the same sequence on every machine.
#pragma once

#include <cstdint>

void SeedRandom(uint32_t seed);
// Uniform over 0..n-1 with no bias; 0 when n < 1.
int16_t Rnd(int16_t n);
