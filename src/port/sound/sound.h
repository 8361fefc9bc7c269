// Sound effects as the game's flow asks for them. Every request
// is counted (the --stats line reports the counts, so a scripted run shows
// which sounds it caused); with sound on and a device to play on, it is
// queued for the device's own thread, which synthesises it. The game never
// waits for the sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "port/sound/sound_synth.h"

// Sound on or off at volume 0..100; on, the output opens (headless there is
// none, and nothing but the counting happens). Game's flow only.
void SoundStart(bool on, int volume);
// The game's effects (static data), handed over before the first request;
// PlaySound asks for one of them by its place in that list.
void SoundUseEffects(std::span<const SoundRecipe> effects);
void PlaySound(size_t effect, uint8_t parameter = 0);
// The mute key: sound off, or on again; returns whether it is on now.
bool SoundToggle();
// Whether sound is on (the options screen shows it).
bool SoundOn();
// A key event was queued by the back end (any thread): the start of the
// key-to-sound time the report gives.
void SoundKeyPosted();
// "sounds: jump 2, coin 1" (effects never asked for left out), and with a
// device the time from a request to the start of its samples; "" when no
// sound was asked for.
std::string SoundReport();
