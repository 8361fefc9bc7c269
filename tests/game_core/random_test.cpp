#include "game/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// The generator's published reference outputs for seed 42 on stream 54: if
// these match, every machine and compiler produces the same levels.
TEST(Random, MatchesReferenceOutputs) {
    SeedRandom(42);
    const std::array<uint32_t, 6> expected = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                                              0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    for (uint32_t value : expected)
        EXPECT_EQ(RandomBits(), value);
}

TEST(Random, SameSeedSameSequenceOtherSeedOtherSequence) {
    auto draw = [](uint32_t seed) {
        SeedRandom(seed);
        std::vector<int16_t> out;
        for (int i = 0; i < 64; ++i)
            out.push_back(Rnd(320));
        return out;
    };
    EXPECT_EQ(draw(7), draw(7));
    EXPECT_NE(draw(7), draw(8));
}

TEST(Random, NonPositiveBoundGivesZero) {
    SeedRandom(1);
    for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{1}})
        EXPECT_EQ(Rnd(n), 0);
}

// Every result lies in 0..n-1 and the counts pass a chi-square test; for a
// bound far from a power of two a biased reduction would show here first.
struct UniformCase {
    int16_t n;
    int perValue;
    double limit;  // chi-square far beyond the 99.9th percentile for n - 1 degrees of freedom
};

class RandomUniform : public ::testing::TestWithParam<UniformCase> {};

TEST_P(RandomUniform, InRangeAndEvenlySpread) {
    const UniformCase c = GetParam();
    SeedRandom(2024);
    std::vector<int> counts(c.n, 0);
    const int draws = c.n * c.perValue;
    for (int i = 0; i < draws; ++i) {
        const int16_t r = Rnd(c.n);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, c.n);
        ++counts[r];
    }
    double chi = 0;
    for (int k : counts)
        chi += double(k - c.perValue) * (k - c.perValue) / c.perValue;
    EXPECT_LT(chi, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Bounds, RandomUniform,
                         ::testing::Values(UniformCase{2, 20000, 10.8}, UniformCase{4, 10000, 16.3},
                                           UniformCase{7, 10000, 22.5},
                                           UniformCase{295, 300, 420.0},
                                           UniformCase{32767, 20, 33800.0}));

}  // namespace
