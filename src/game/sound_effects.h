// The game's sound effects: which there are, and how each sounds, as data
// for the port's synthesiser. A new sound is a row here and the game event
// that starts it in sounds.cpp.
#pragma once

#include <cstdint>
#include <span>

#include "port/sound/sound.h"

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

// Every effect, in the order of SoundEffect.
std::span<const SoundRecipe> GameSoundEffects();

inline void PlaySound(SoundEffect effect, uint8_t parameter = 0) {
    PlaySound(static_cast<size_t>(effect), parameter);
}
