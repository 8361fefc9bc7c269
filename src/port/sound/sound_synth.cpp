#include "port/sound/sound_synth.h"

#include <algorithm>
#include <cmath>

namespace {

// The attack and release every note gets, so no note starts or stops with
// a click.
constexpr float kAttackSeconds = 0.002f;
constexpr float kReleaseSeconds = 0.012f;

}  // namespace

bool SoundQueue::Push(const SoundRequest& request) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kSize)
        return false;
    slots_[tail % kSize] = request;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool SoundQueue::Pop(SoundRequest& request) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return false;
    request = slots_[head % kSize];
    head_.store(head + 1, std::memory_order_release);
    return true;
}

SoundSynth::SoundSynth(int sampleRate) : rate_(std::max(sampleRate, 1000)) {}

void SoundSynth::Start(const SoundRequest& request) {
    // The oldest voice gives way when all are busy.
    Voice* voice = nullptr;
    for (Voice& v : voices_) {
        if (!v.active) {
            voice = &v;
            break;
        }
    }
    if (voice == nullptr) {
        voice = &voices_[nextVoice_];
        nextVoice_ = (nextVoice_ + 1) % kVoices;
    }
    Voice& v = *voice;
    v = Voice{};
    if (request.effect == nullptr)
        return;
    const SoundRecipe& recipe = *request.effect;
    const int low = recipe.low;
    const int step = std::clamp<int>(request.parameter, low, std::max<int>(low, recipe.high)) - low;
    // The share of the parameter's range, and the lift it gives every note.
    const float share =
        recipe.high > low ? static_cast<float>(step) / static_cast<float>(recipe.high - low) : 0;
    const float lift = 1.0f + recipe.lift * static_cast<float>(step);
    for (size_t k = 0; k < std::min(recipe.count, kMaxNotes); ++k) {
        const SoundNote& n = recipe.notes[k];
        v.notes[v.count++] = Note{n.wave, (n.fromHz + n.fromRiseHz * share) * lift,
                                  (n.toHz + n.toRiseHz * share) * lift, n.ms / 1000.0f, n.gain};
    }
    if (v.count == 0)
        return;
    v.active = true;
    BeginNote(v);
}

namespace {

// The difference between a unit jump and its band-limited form, over the
// sample before and the one after the jump at phase 0.
double Blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// The same for a unit change of slope (the integral of the above).
double Blamp(double t, double dt) {
    if (t < dt) {
        t = t / dt - 1.0;
        return -t * t * t / 3.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt + 1.0;
        return t * t * t / 3.0;
    }
    return 0.0;
}

}  // namespace

float SquareSample(double phase, double step) {
    const double dt = std::clamp(step, 1e-9, 0.5);
    const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    return static_cast<float>((phase < 0.5 ? 1.0 : -1.0) + Blep(phase, dt) - Blep(half, dt));
}

float TriangleSample(double phase, double step) {
    const double dt = std::clamp(step, 1e-9, 0.5);
    const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    const double naive = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    // The slope turns by 8 a cycle at each corner: 8 dt a sample, half each side.
    return static_cast<float>(naive + 4.0 * dt * (Blamp(phase, dt) - Blamp(half, dt)));
}

void SoundSynth::BeginNote(Voice& v) {
    v.sample = 0;
    v.length = std::max<uint32_t>(
        1, static_cast<uint32_t>(v.notes[v.note].seconds * static_cast<float>(rate_)));
}

float SoundSynth::Next(Voice& v) {
    const Note& n = v.notes[v.note];
    const float t = static_cast<float>(v.sample) / static_cast<float>(v.length);
    // Slides are even in pitch, not in Hz, as an ear hears them.
    const float hz = n.fromHz > 0 && n.toHz > 0 ? n.fromHz * std::pow(n.toHz / n.fromHz, t) : 0;
    const double step = static_cast<double>(hz) / rate_;
    float value = 0;
    switch (n.wave) {
        case kSquare:
            value = SquareSample(v.phase, step);
            break;
        case kTriangle:
            value = TriangleSample(v.phase, step);
            break;
        default:
            // A 16-bit Galois shift register, fresh bits every sample.
            noise_ = (noise_ >> 1) ^ (-(noise_ & 1u) & 0xB400u);
            value = (noise_ & 1u) != 0 ? 1.0f : -1.0f;
            break;
    }
    v.phase += step;
    v.phase -= std::floor(v.phase);
    const float seconds = static_cast<float>(v.sample) / static_cast<float>(rate_);
    const float left = static_cast<float>(v.length - v.sample) / static_cast<float>(rate_);
    const float envelope = std::min({1.0f, seconds / kAttackSeconds, left / kReleaseSeconds});
    if (++v.sample >= v.length) {
        if (++v.note >= v.count) {
            v.active = false;
        } else {
            BeginNote(v);
        }
    }
    return value * n.gain * envelope;
}

void SoundSynth::Render(int16_t* out, size_t frames, int volume) {
    const float master = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f * 20000.0f;
    for (size_t i = 0; i < frames; ++i) {
        float mix = 0;
        for (Voice& v : voices_) {
            if (v.active)
                mix += Next(v);
        }
        out[i] = static_cast<int16_t>(std::clamp(mix * master, -32767.0f, 32767.0f));
    }
}

int SoundSynth::Active() const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}
