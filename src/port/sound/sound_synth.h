// Sound effects, made while they play: a few voices of square,
// triangle and noise waves, each effect a short run of notes with slides and
// a quick attack and decay. Pure computation, no device: the window back end
// runs Render from its audio callback; tests run it on a buffer.
//
// The game's flow asks for effects through SoundQueue, which the audio thread
// empties: neither side ever waits for the other.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A sound effect as data: up to six notes played one after another. The
// game's own list of effects (game/sound_effects.h) is a table of these; the
// synthesiser knows none of them by name.
enum SoundWave : uint8_t { kSquare = 0, kTriangle = 1, kNoise = 2 };

struct SoundNote {
    uint8_t wave = kSquare;
    float fromHz = 0;  // a slide from one pitch to the other; 0 for noise
    float toHz = 0;
    float ms = 0;
    float gain = 0;
    // Added to the pitches at the request's largest parameter, in step
    // with it (see SoundRecipe).
    float fromRiseHz = 0;
    float toRiseHz = 0;
};

constexpr size_t kMaxSoundNotes = 6;

struct SoundRecipe {
    const char* name = "?";  // for counts and reports ("jump", "coin", ...)
    std::array<SoundNote, kMaxSoundNotes> notes{};
    size_t count = 0;
    // The request's parameter, held to [low, high], raises the pitch: each
    // note by its rise times (parameter - low) / (high - low), then every
    // note by the factor 1 + lift * (parameter - low).
    uint8_t low = 0;
    uint8_t high = 0;
    float lift = 0;
};

struct SoundRequest {
    const SoundRecipe* effect = nullptr;  // static data: the audio thread reads it
    uint8_t parameter = 0;
    uint64_t postedNanos = 0;  // when the game asked, on the platform clock
};

// One producer (the game's flow), one consumer (the audio callback), no
// locks. A full queue drops the request: a missing blip beats a game held up.
class SoundQueue {
  public:
    bool Push(const SoundRequest& request);
    bool Pop(SoundRequest& request);

  private:
    static constexpr size_t kSize = 64;  // a power of two
    std::array<SoundRequest, kSize> slots_{};
    std::atomic<size_t> head_{0};  // next to pop, written by the consumer
    std::atomic<size_t> tail_{0};  // next to fill, written by the producer
};

// One sample of a band-limited wave at phase 0..1 that advances by step (the
// frequency over the sample rate) a sample: the jumps of the square and the
// corners of the triangle are smoothed over the samples beside them
// (polyBLEP and polyBLAMP), so a glide does not fold its harmonics above half
// the sample rate back down as tones of its own.
float SquareSample(double phase, double step);
float TriangleSample(double phase, double step);

class SoundSynth {
  public:
    explicit SoundSynth(int sampleRate);

    void Start(const SoundRequest& request);
    // Mixes every playing voice into frames mono samples (replacing what is
    // there) at volume 0..100; voices that end are freed.
    void Render(int16_t* out, size_t frames, int volume);
    // How many voices still sound.
    int Active() const;

  private:
    struct Note {
        uint8_t wave = 0;
        float fromHz = 0;
        float toHz = 0;
        float seconds = 0;
        float gain = 0;
    };
    static constexpr size_t kMaxNotes = kMaxSoundNotes;
    struct Voice {
        std::array<Note, kMaxNotes> notes{};
        size_t count = 0;
        size_t note = 0;      // playing now
        uint32_t sample = 0;  // into the note
        uint32_t length = 0;  // the note's samples
        double phase = 0;     // 0..1 through the wave's period
        bool active = false;
    };
    static constexpr size_t kVoices = 8;

    void BeginNote(Voice& v);
    float Next(Voice& v);

    int rate_;
    std::array<Voice, kVoices> voices_{};
    size_t nextVoice_ = 0;
    uint32_t noise_ = 0x1234567u;
};
