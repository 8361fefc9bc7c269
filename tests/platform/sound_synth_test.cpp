// The sound effects: each sounds and ends, the jump rises with its charge,
// volume scales, and the queue hands requests over in order across threads.
#include "port/sound/sound_synth.h"

#include "game/sound_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;

// Renders until the synth falls silent (at most max seconds).
std::vector<int16_t> RenderAll(SoundSynth& synth, double maxSeconds, int volume = 100) {
    std::vector<int16_t> out;
    std::vector<int16_t> block(512);
    while (synth.Active() > 0 && out.size() < static_cast<size_t>(maxSeconds * kRate)) {
        synth.Render(block.data(), block.size(), volume);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

int Peak(const std::vector<int16_t>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

// Sign changes per second over a stretch, twice the pitch of a square wave.
double Crossings(const std::vector<int16_t>& s, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++count;
    }
    return count * static_cast<double>(kRate) / static_cast<double>(to - from);
}

const SoundRecipe* Effect(SoundEffect effect) {
    return &GameSoundEffects()[static_cast<size_t>(effect)];
}

TEST(SoundSynth, EveryEffectSoundsAndEnds) {
    for (const SoundRecipe& effect : GameSoundEffects()) {
        SoundSynth synth(kRate);
        synth.Start({&effect, 10, 0});
        ASSERT_EQ(synth.Active(), 1) << effect.name;
        const std::vector<int16_t> samples = RenderAll(synth, 3.0);
        EXPECT_EQ(synth.Active(), 0) << effect.name << " still sounds after 3 s";
        EXPECT_GT(Peak(samples), 2000) << effect.name;
        // Short enough not to drown the next event, and fading out, not cut.
        EXPECT_LT(samples.size(), static_cast<size_t>(kRate)) << effect.name;
        EXPECT_LT(std::abs(samples.back()), 200) << effect.name;
        EXPECT_STRNE(effect.name, "?");
    }
}

// A note's pitch follows the request's parameter: a rise spread over the
// range, or a lift per step; held to the range at both ends.
TEST(SoundSynth, TheParameterRaisesThePitchWithinItsRange) {
    const SoundRecipe rising{.name = "rise",
                             .notes = {SoundNote{.wave = kSquare,
                                                 .fromHz = 400,
                                                 .toHz = 400,
                                                 .ms = 200,
                                                 .gain = 0.3f,
                                                 .fromRiseHz = 400,
                                                 .toRiseHz = 400}},
                             .count = 1,
                             .low = 2,
                             .high = 6};
    const SoundRecipe lifted{
        .name = "lift",
        .notes = {SoundNote{.wave = kSquare, .fromHz = 400, .toHz = 400, .ms = 200, .gain = 0.3f}},
        .count = 1,
        .low = 1,
        .high = 3,
        .lift = 0.5f};
    struct Case {
        const SoundRecipe* recipe;
        uint8_t parameter;
        double hz;
    };
    for (const Case& c : {Case{&rising, 0, 400}, Case{&rising, 4, 600}, Case{&rising, 9, 800},
                          Case{&lifted, 1, 400}, Case{&lifted, 2, 600}, Case{&lifted, 7, 800}}) {
        SoundSynth synth(kRate);
        synth.Start({c.recipe, c.parameter, 0});
        const std::vector<int16_t> s = RenderAll(synth, 1.0);
        EXPECT_NEAR(Crossings(s, s.size() / 4, s.size() * 3 / 4) / 2, c.hz, c.hz * 0.03)
            << c.recipe->name << " at " << int{c.parameter};
    }
}

TEST(SoundSynth, TheJumpRisesWithItsCharge) {
    double previous = 0;
    for (uint8_t charge : {0, 12, 25}) {
        SoundSynth synth(kRate);
        synth.Start({Effect(SoundEffect::Jump), charge, 0});
        const std::vector<int16_t> s = RenderAll(synth, 1.0);
        const double pitch = Crossings(s, s.size() / 2, s.size() * 3 / 4);
        EXPECT_GT(pitch, previous * 1.2) << "charge " << int{charge};
        previous = pitch;
    }
}

TEST(SoundSynth, VolumeScalesAndZeroIsSilent) {
    int peaks[3] = {};
    const int volumes[3] = {0, 40, 100};
    for (int i = 0; i < 3; ++i) {
        SoundSynth synth(kRate);
        synth.Start({Effect(SoundEffect::Goal), 0, 0});
        peaks[i] = Peak(RenderAll(synth, 2.0, volumes[i]));
    }
    EXPECT_EQ(peaks[0], 0);
    EXPECT_NEAR(static_cast<double>(peaks[1]) / peaks[2], 0.4, 0.02);
}

TEST(SoundSynth, AllVoicesAtOnceNeverWrapAround) {
    SoundSynth synth(kRate);
    for (int i = 0; i < 20; ++i)  // more than there are voices: the oldest give way
        synth.Start({Effect(SoundEffect::TimeUp), 0, 0});
    std::vector<int16_t> block(4800);
    synth.Render(block.data(), block.size(), 100);
    // A sum past the sample range is held at its end, never wrapped into
    // the opposite sign (a loud crack).
    for (size_t i = 1; i < block.size(); ++i)
        ASSERT_LT(std::abs(block[i] - block[i - 1]), 40000) << i;
}

TEST(SoundQueue, HandsOverInOrderAndDropsWhenFull) {
    SoundQueue queue;
    int pushed = 0;
    while (queue.Push({Effect(SoundEffect::Coin), static_cast<uint8_t>(pushed), 0}))
        ++pushed;
    EXPECT_EQ(pushed, 64);
    SoundRequest r;
    for (int i = 0; i < pushed; ++i) {
        ASSERT_TRUE(queue.Pop(r));
        EXPECT_EQ(r.parameter, i);
    }
    EXPECT_FALSE(queue.Pop(r));
}

// A producer and a consumer on their own threads: every request arrives once,
// in order, whatever the interleaving (ThreadSanitizer-clean by design).
TEST(SoundQueue, TwoThreadsLoseNothing) {
    SoundQueue queue;
    constexpr uint64_t kCount = 200000;
    std::thread producer([&queue] {
        for (uint64_t i = 0; i < kCount;) {
            if (queue.Push({Effect(SoundEffect::Jump), 0, i}))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    SoundRequest r;
    while (expected < kCount) {
        if (queue.Pop(r)) {
            ASSERT_EQ(r.postedNanos, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_FALSE(queue.Pop(r));
}

}  // namespace

namespace {

// A glide from 3 to 4 kHz at 44.1 kHz, Hann-windowed. Its own harmonics lie
// at 3-4, 9-12, 15-20 kHz; the bands 0.2-2.5 and 4.5-8.5 kHz hold nothing of
// it, so what shows there is harmonics above half the sample rate folded
// back down. The share of the energy found there, for each wave:
double FoldedShare(float (*wave)(double, double)) {
    constexpr int kGlideRate = 44100;
    constexpr int n = 8192;
    std::vector<double> x(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double step = (3000.0 + 1000.0 * i / n) / kGlideRate;
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        x[i] = window * wave(phase, step);
        phase += step;
        phase -= std::floor(phase);
    }
    double total = 0;
    for (double v : x)
        total += v * v;
    auto band = [&](double lowHz, double highHz) {
        double energy = 0;
        for (int bin = static_cast<int>(lowHz * n / kGlideRate);
             bin <= static_cast<int>(highHz * n / kGlideRate); ++bin) {
            double re = 0;
            double im = 0;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * M_PI * bin * i / n;
                re += x[i] * std::cos(a);
                im -= x[i] * std::sin(a);
            }
            energy += 2 * (re * re + im * im) / n;
        }
        return energy;
    };
    return (band(200, 2500) + band(4500, 8500)) / total;
}

float NaiveSquare(double phase, double) {
    return phase < 0.5 ? 1.0f : -1.0f;
}

float NaiveTriangle(double phase, double) {
    return static_cast<float>(phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase);
}

// Bounds between what the plain waves fold (about 2e-2 for the square and
// 9e-5 for the triangle) and what the band-limited ones do (5e-6, 4e-8).
TEST(SoundSynth, GlidesFoldNoHarmonicsBackDown) {
    EXPECT_GT(FoldedShare(NaiveSquare), 1e-3);
    EXPECT_LT(FoldedShare(SquareSample), 5e-5);
    EXPECT_GT(FoldedShare(NaiveTriangle), 1e-5);
    EXPECT_LT(FoldedShare(TriangleSample), 1e-6);
}

}  // namespace
