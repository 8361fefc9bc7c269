#include "game/random.h"

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
// The stream selector; any odd increment gives a full-period sequence. 54 is
// the stream of the generator's published reference outputs, so the
// implementation can be checked against them.
constexpr uint64_t kIncrement = (54ULL << 1) | 1ULL;

constexpr uint64_t Advance(uint64_t state) {
    return state * kMultiplier + kIncrement;
}

constexpr uint64_t SeededState(uint32_t seed) {
    return Advance(Advance(0) + seed);
}

// An unseeded generator behaves as if seeded with 0, so a run that never
// seeds is still reproducible; constant-initialised, so no start-up order
// can undo a seed.
constinit uint64_t state = SeededState(0);

uint32_t Step() {
    const uint64_t old = state;
    state = Advance(old);
    const auto xorShifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    return (xorShifted >> rot) | (xorShifted << ((32u - rot) & 31u));
}

}  // namespace

void SeedRandom(uint32_t seed) {
    state = SeededState(seed);
}

uint32_t RandomBits() {
    return Step();
}

int16_t Rnd(int16_t n) {
    if (n < 1)
        return 0;
    const auto bound = static_cast<uint32_t>(n);
    // 2^32 mod bound: the draws below this threshold would make the low
    // results more likely than the high ones, so they are drawn again.
    const uint32_t threshold = (0u - bound) % bound;
    for (;;) {
        const uint32_t r = Step();
        if (r >= threshold)
            return static_cast<int16_t>(r % bound);
    }
}
