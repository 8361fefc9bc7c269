// The game's random generator: one seed, the same sequence on every machine.
//
// A PCG32 generator (64-bit linear congruential state, permuted 32-bit
// output) written out here rather than taken from a library distribution, so
// that a seed builds the same level with every compiler and standard library.
#pragma once

#include <cstdint>

void SeedRandom(uint32_t seed);
// The next 32 raw bits of the sequence.
uint32_t RandomBits();
// Uniform over 0..n-1 with no bias; 0 when n < 1.
int16_t Rnd(int16_t n);
