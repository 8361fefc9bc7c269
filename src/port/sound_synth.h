// The game's sound effects, made while they play: a few voices of square,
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

enum class SoundEffect : uint8_t {
    MenuMove,
    MenuChoose,
    Jump,  // parameter: the jump's charge, 0..25; the higher, the higher the pitch
    Coin,  // parameter: the coin's value in hundreds, 1..5
    Prize,
    ExtraLife,
    JumpBoost,
    SpeedBoost,
    BreakBoost,
    Doubler,
    TimeBonus,
    BlockBreak,
    GhostOn,
    GhostOff,
    Goal,
    BonusCount,
    TimeUp,
    NameKey,
};
constexpr size_t kSoundEffectCount = 18;

// Short names for counts and reports ("jump", "coin", ...).
const char* SoundEffectName(SoundEffect effect);

struct SoundRequest {
    SoundEffect effect = SoundEffect::MenuMove;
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
        uint8_t wave = 0;  // 0 square, 1 triangle, 2 noise
        float fromHz = 0;
        float toHz = 0;
        float seconds = 0;
        float gain = 0;
    };
    static constexpr size_t kMaxNotes = 6;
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
