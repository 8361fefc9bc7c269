/*
 * Holds the game's sound effects as constant data, one recipe per SoundEffect, each a short run of
 * notes with wave, pitch, length and gain. PlaySound casts the enum value to a plain index, so a
 * row's position alone ties it to its effect. The static_assert compares only the number of rows;
 * their order has to be kept in step with the enum by hand. A row's count is also written by hand
 * and goes up with each note added.
 */
#include "game/sound_effects.h"

#include <array>

namespace {

// Notes of the scale used below, in Hz.
constexpr float kC5 = 523.25f, kE5 = 659.26f, kG5 = 783.99f, kA5 = 880.0f, kB5 = 987.77f;
// C6 is exactly twice C5, so each of the doubler's two slides climbs one octave. The three notes
// of octave 4 serve the time up effect, which steps down 392, 329.63, 261.63 Hz.
constexpr float kC6 = 1046.5f, kE6 = 1318.5f, kG4 = 392.0f, kE4 = 329.63f, kC4 = 261.63f;

// A note that holds its pitch, and one that slides.
constexpr SoundNote Hold(SoundWave wave, float hz, float ms, float gain) {
    // Equal ends keep the pitch still. The rise fields are left at SoundNote's defaults; the jump
    // needs them, so it spells out its note instead.
    return SoundNote{.wave = wave, .fromHz = hz, .toHz = hz, .ms = ms, .gain = gain};
}
// The order of the two pitches sets the direction: ghost on runs 300 to 900 Hz in 260 ms, and
// ghost off runs back from 900 to 300 in the same time.
constexpr SoundNote Slide(SoundWave wave, float fromHz, float toHz, float ms, float gain) {
    return SoundNote{.wave = wave, .fromHz = fromHz, .toHz = toHz, .ms = ms, .gain = gain};
}

// clang-format off
constexpr std::array kEffects{
    SoundRecipe{.name = "menu move", .notes = {Hold(kSquare, kA5, 35, 0.30f)}, .count = 1},
    SoundRecipe{.name = "menu choose",
                .notes = {Hold(kSquare, kA5, 60, 0.30f), Hold(kSquare, kE6, 60, 0.30f)}, .count = 2},
    // A fuller charge throws the ball higher, and sounds it.
    SoundRecipe{.name = "jump",
                .notes = {SoundNote{.wave = kSquare, .fromHz = 220, .toHz = 440, .ms = 110,
                                    .gain = 0.25f, .fromRiseHz = 80, .toRiseHz = 660}},
                .count = 1, .low = 0, .high = 25},
    // A coin worth more rings a little higher.
    SoundRecipe{.name = "coin",
                .notes = {Hold(kSquare, kB5, 45, 0.28f), Hold(kSquare, kE6, 140, 0.28f)},
                .count = 2, .low = 1, .high = 5, .lift = 0.06f},
    SoundRecipe{.name = "prize",
                .notes = {Hold(kTriangle, kC5, 55, 0.5f), Hold(kTriangle, kE5, 55, 0.5f),
                          Hold(kTriangle, kG5, 55, 0.5f), Hold(kTriangle, kC6, 55, 0.5f)},
                .count = 4},
    SoundRecipe{.name = "extra life",
                .notes = {Hold(kTriangle, kG5, 70, 0.5f), Hold(kTriangle, kC6, 70, 0.5f),
                          Hold(kTriangle, kE5, 70, 0.5f), Hold(kTriangle, kG5, 70, 0.5f),
                          Hold(kTriangle, kC6, 70, 0.5f), Hold(kTriangle, kE6, 70, 0.5f)},
                .count = 6},
    SoundRecipe{.name = "jump boost", .notes = {Slide(kSquare, 300, 1200, 160, 0.22f)}, .count = 1},
    SoundRecipe{.name = "speed boost",
                .notes = {Hold(kSquare, 600, 40, 0.22f), Slide(kSquare, 600, 1600, 120, 0.22f)},
                .count = 2},
    SoundRecipe{.name = "break boost",
                .notes = {Hold(kSquare, 150, 60, 0.25f), Slide(kSquare, 150, 900, 120, 0.22f)},
                .count = 2},
    SoundRecipe{.name = "doubler",
                .notes = {Slide(kSquare, kC5, kC6, 90, 0.22f), Slide(kSquare, kC5, kC6, 90, 0.22f)},
                .count = 2},
    SoundRecipe{.name = "time bonus",
                .notes = {Hold(kTriangle, kA5, 50, 0.45f), Hold(kTriangle, kE6, 50, 0.45f),
                          Hold(kTriangle, kA5, 50, 0.45f), Hold(kTriangle, kE6, 50, 0.45f)},
                .count = 4},
    SoundRecipe{.name = "block break",
                .notes = {Hold(kNoise, 0, 90, 0.35f), Slide(kSquare, 110, 55, 80, 0.25f)},
                .count = 2},
    SoundRecipe{.name = "ghost on", .notes = {Slide(kTriangle, 300, 900, 260, 0.5f)}, .count = 1},
    SoundRecipe{.name = "ghost off", .notes = {Slide(kTriangle, 900, 300, 260, 0.5f)}, .count = 1},
    SoundRecipe{.name = "goal",
                .notes = {Hold(kSquare, kC5, 90, 0.25f), Hold(kSquare, kE5, 90, 0.25f),
                          Hold(kSquare, kG5, 90, 0.25f), Hold(kSquare, kC6, 320, 0.25f)},
                .count = 4},
    SoundRecipe{.name = "bonus count", .notes = {Hold(kSquare, 1400, 14, 0.18f)}, .count = 1},
    SoundRecipe{.name = "time up",
                .notes = {Hold(kTriangle, kG4, 200, 0.55f), Hold(kTriangle, kE4, 200, 0.55f),
                          Hold(kTriangle, kC4, 200, 0.55f)},
                .count = 3},
    SoundRecipe{.name = "name key", .notes = {Hold(kSquare, kA5 * 2, 18, 0.2f)}, .count = 1},
};
// clang-format on

static_assert(kEffects.size() == static_cast<size_t>(SoundEffect::NameKey) + 1,
              "one row for each effect, in order");

}  // namespace

// The span refers to the table itself, which lasts as long as the program, so a caller may keep
// it. Its length comes from the array, so a new row needs no change here.
std::span<const SoundRecipe> GameSoundEffects() {
    return kEffects;
}
