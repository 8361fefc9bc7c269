/*
 * Makes the sound effects from simple waves, with no recorded samples. A request passes through
 * SoundQueue from the game's thread to the audio device's; there Start turns it into a voice, a
 * short list of notes, and Render adds up the active voices sample by sample through Next. Start
 * and Render change the voices without a lock, so both must run on the same thread; only the queue
 * may be shared between two.
 */
#include "port/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Indexed by the value of SoundEffect, so the order must follow that enum. A name left out at the
// end would compile and leave a null pointer.
constexpr const char* kNames[kSoundEffectCount] = {
    "menu move",  "menu choose", "jump",        "coin",        "prize",      "extra life",
    "jump boost", "speed boost", "break boost", "doubler",     "time bonus", "block break",
    "ghost on",   "ghost off",   "goal",        "bonus count", "time up",    "name key",
};

enum Wave : uint8_t { kSquare = 0, kTriangle = 1, kNoise = 2 };

// Notes of the scale used below, in Hz.
constexpr float kC5 = 523.25f, kE5 = 659.26f, kG5 = 783.99f, kA5 = 880.0f, kB5 = 987.77f;
constexpr float kC6 = 1046.5f, kE6 = 1318.5f, kG4 = 392.0f, kE4 = 329.63f, kC4 = 261.63f;

// The attack and release every note gets, so no note starts or stops with
// a click.
constexpr float kAttackSeconds = 0.002f;
// At 48 kHz the attack is 96 samples and the release 576. A note of 14 ms, like the bonus count's,
// is nothing but these two ramps.
constexpr float kReleaseSeconds = 0.012f;

}  // namespace

const char* SoundEffectName(SoundEffect effect) {
    const auto i = static_cast<size_t>(effect);
    return i < kSoundEffectCount ? kNames[i] : "?";
}

// For one pushing thread and one popping thread. head_ and tail_ only count up; their difference
// is the number waiting, and the remainder by kSize picks the slot.
bool SoundQueue::Push(const SoundRequest& request) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in Pop, so a slot is reused only after its request has
    // been copied out.
    if (tail - head_.load(std::memory_order_acquire) >= kSize)
        return false;
    slots_[tail % kSize] = request;
    // Stored after the slot is written; the other way round, Pop could read a half-written
    // request.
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

// The lower bound keeps the divisions by rate_ away from zero.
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
        // nextVoice_ moves only when a voice is taken over, so sounds arriving in a burst replace
        // different voices in turn.
        voice = &voices_[nextVoice_];
        nextVoice_ = (nextVoice_ + 1) % kVoices;
    }
    Voice& v = *voice;
    v = Voice{};
    auto add = [&v](uint8_t wave, float fromHz, float toHz, float ms, float gain) {
        // Notes play one after another, and those beyond kMaxNotes are dropped.
        if (v.count < kMaxNotes)
            v.notes[v.count++] = Note{wave, fromHz, toHz, ms / 1000.0f, gain};
    };
    auto tune = [&add](uint8_t wave, std::initializer_list<float> notes, float ms, float gain) {
        for (float hz : notes)
            add(wave, hz, hz, ms, gain);
    };
    const int p = request.parameter;
    switch (request.effect) {
        case SoundEffect::MenuMove:
            add(kSquare, kA5, kA5, 35, 0.30f);
            break;
        case SoundEffect::MenuChoose:
            tune(kSquare, {kA5, kE6}, 60, 0.30f);
            break;
        case SoundEffect::Jump: {
            // A fuller charge throws the ball higher, and sounds it.
            const float charge = static_cast<float>(std::clamp(p, 0, 25)) / 25.0f;
            // Charge 0 slides from 220 to 440 Hz, the full 25 from 300 to 1100 Hz.
            add(kSquare, 220.0f + 80.0f * charge, 440.0f + 660.0f * charge, 110, 0.25f);
            break;
        }
        case SoundEffect::Coin: {
            // Parameters 0 and 1 both give the plain pitch; 5 and above give 1.24 times it.
            const float lift = 1.0f + 0.06f * static_cast<float>(std::clamp(p, 1, 5) - 1);
            add(kSquare, kB5 * lift, kB5 * lift, 45, 0.28f);
            add(kSquare, kE6 * lift, kE6 * lift, 140, 0.28f);
            break;
        }
        case SoundEffect::Prize:
            tune(kTriangle, {kC5, kE5, kG5, kC6}, 55, 0.5f);
            break;
        case SoundEffect::ExtraLife:
            tune(kTriangle, {kG5, kC6, kE5, kG5, kC6, kE6}, 70, 0.5f);
            break;
        case SoundEffect::JumpBoost:
            add(kSquare, 300, 1200, 160, 0.22f);
            break;
        case SoundEffect::SpeedBoost:
            add(kSquare, 600, 600, 40, 0.22f);
            add(kSquare, 600, 1600, 120, 0.22f);
            break;
        case SoundEffect::BreakBoost:
            add(kSquare, 150, 150, 60, 0.25f);
            add(kSquare, 150, 900, 120, 0.22f);
            break;
        case SoundEffect::Doubler:
            add(kSquare, kC5, kC6, 90, 0.22f);
            add(kSquare, kC5, kC6, 90, 0.22f);
            break;
        case SoundEffect::TimeBonus:
            tune(kTriangle, {kA5, kE6, kA5, kE6}, 50, 0.45f);
            break;
        case SoundEffect::BlockBreak:
            // Noise needs no pitch. The low square after it starts when the noise ends, not along
            // with it.
            add(kNoise, 0, 0, 90, 0.35f);
            add(kSquare, 110, 55, 80, 0.25f);
            break;
        case SoundEffect::GhostOn:
            add(kTriangle, 300, 900, 260, 0.5f);
            break;
        case SoundEffect::GhostOff:
            add(kTriangle, 900, 300, 260, 0.5f);
            break;
        case SoundEffect::Goal:
            tune(kSquare, {kC5, kE5, kG5}, 90, 0.25f);
            add(kSquare, kC6, kC6, 320, 0.25f);
            break;
        case SoundEffect::BonusCount:
            add(kSquare, 1400, 1400, 14, 0.18f);
            break;
        case SoundEffect::TimeUp:
            tune(kTriangle, {kG4, kE4, kC4}, 200, 0.55f);
            break;
        case SoundEffect::NameKey:
            add(kSquare, kA5 * 2, kA5 * 2, 18, 0.2f);
            break;
    }
    // An effect with no case above has no notes, and its voice stays inactive.
    if (v.count == 0)
        return;
    v.active = true;
    BeginNote(v);
}

namespace {

// The difference between a unit jump and its band-limited form, over the
// sample before and the one after the jump at phase 0.
double Blep(double t, double dt) {
    // t is the phase, 0 to 1, and dt the phase step of one sample. The result is -1 right after
    // the jump, nears +1 right before it, and is 0 a sample or more away.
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
    // The correction is largest, 1/3, at the corner itself and falls to 0 one sample to either
    // side.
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
    // The lower bound prevents a division by zero at 0 Hz; the upper keeps the stretches before
    // and after a jump from overlapping.
    const double dt = std::clamp(step, 1e-9, 0.5);
    // half is the phase counted from the middle of the cycle, which brings the falling edge to 0,
    // where Blep expects a jump. At phase 0 the sum is 1 - 1 - 0 = 0, midway between the two
    // levels.
    const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    return static_cast<float>((phase < 0.5 ? 1.0 : -1.0) + Blep(phase, dt) - Blep(half, dt));
}

float TriangleSample(double phase, double step) {
    const double dt = std::clamp(step, 1e-9, 0.5);
    const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    // Rises from -1 at phase 0 to 1 at 0.5 and falls back. With a step of 0.01 the lower corner is
    // rounded from -1 to about -0.987.
    const double naive = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    // The slope turns by 8 a cycle at each corner: 8 dt a sample, half each side.
    return static_cast<float>(naive + 4.0 * dt * (Blamp(phase, dt) - Blamp(half, dt)));
}

void SoundSynth::BeginNote(Voice& v) {
    // The phase is left alone, so the wave runs on from one note into the next. The length is at
    // least 1 because Next divides by it.
    v.sample = 0;
    v.length = std::max<uint32_t>(
        1, static_cast<uint32_t>(v.notes[v.note].seconds * static_cast<float>(rate_)));
}

// Gives one sample of an active voice and moves it on; the caller checks active first.
float SoundSynth::Next(Voice& v) {
    const Note& n = v.notes[v.note];
    // t goes from 0 to just under 1 over the note. Halfway, a slide from 300 to 1200 Hz is at 600,
    // not 750.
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
    // Keeps the phase in 0 to 1, the range the wave functions expect.
    v.phase -= std::floor(v.phase);
    const float seconds = static_cast<float>(v.sample) / static_cast<float>(rate_);
    const float left = static_cast<float>(v.length - v.sample) / static_cast<float>(rate_);
    // The lowest of the three wins, so a note too short for both ramps peaks below full level
    // instead of being cut off.
    const float envelope = std::min({1.0f, seconds / kAttackSeconds, left / kReleaseSeconds});
    // n still refers to the note just played, so its gain holds below even after v.note moves on.
    // Ending the last note frees the voice for Start.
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
    // At full volume one voice of gain 0.55 peaks at 11000, which leaves room for others. At
    // volume 0 the voices still advance, so a muted sound ends on time and does not resume later.
    const float master = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f * 20000.0f;
    for (size_t i = 0; i < frames; ++i) {
        float mix = 0;
        for (Voice& v : voices_) {
            if (v.active)
                mix += Next(v);
        }
        // Several loud voices can pass the 16-bit range, three of gain 0.55 reaching 33000;
        // without the clamp the conversion would not hold the value.
        out[i] = static_cast<int16_t>(std::clamp(mix * master, -32767.0f, 32767.0f));
    }
}

int SoundSynth::Active() const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}
