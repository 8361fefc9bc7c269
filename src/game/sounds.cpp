/*
 * Turns game events into sounds. StartGameSounds registers one listener and hands the recipes to
 * the port; from then on each event reaching OnGameEvent is either mapped to an effect and a
 * parameter and played at the end of the switch, or dropped by an early return. Pickups go through
 * PickupSound first, since their sound depends on the tile code in the event's value.
 */
#include "game/sounds.h"

#include "game/events.h"
#include "game/sound_effects.h"
#include "game/state.h"
#include "port/port.h"
#include "port/sound/sound.h"

namespace {

// A pickup's tile code to its sound; the ghost's is that of ghost time
// starting, so taking one always says what it does.
bool PickupSound(int16_t tile, SoundEffect& effect, uint8_t& parameter) {
    parameter = 0;
    if (tile >= kTileCoin100 && tile <= kTileCoin500) {
        effect = SoundEffect::Coin;
        // The coin codes run without a gap, so the distance from the first gives the value in
        // hundreds: kTileCoin300 is 38, and 38 - 36 + 1 = 3.
        parameter = static_cast<uint8_t>(tile - kTileCoin100 + 1);
        return true;
    }
    switch (tile) {
        case kTilePrize:
            effect = SoundEffect::Prize;
            return true;
        case kTileExtraLife:
            effect = SoundEffect::ExtraLife;
            return true;
        case kTileJumpBoost:
            effect = SoundEffect::JumpBoost;
            return true;
        case kTileSpeedBoost:
            effect = SoundEffect::SpeedBoost;
            return true;
        case kTileBreakBoost:
            effect = SoundEffect::BreakBoost;
            return true;
        case kTileGhost:
            effect = SoundEffect::GhostOn;
            return true;
        case kTileDoubler:
            effect = SoundEffect::Doubler;
            return true;
        case kTileTimeBonus:
            effect = SoundEffect::TimeBonus;
            return true;
        default:
            // The effect is left as the caller set it, so the caller must not play it after a
            // false.
            return false;
    }
}

class SoundListener final : public GameEventListener {
  public:
    void OnGameEvent(const GameEvent& e) override {
        // Only a starting value: each case that reaches PlaySound has set its own effect.
        SoundEffect effect = SoundEffect::MenuMove;
        uint8_t parameter = 0;
        switch (e.kind) {
            case GameEventKind::kPickupTaken:
                if (!PickupSound(e.value, effect, parameter))
                    return;
                break;
            case GameEventKind::kBlockBroken:
                effect = SoundEffect::BlockBreak;
                break;
            case GameEventKind::kJumpStarted:
                effect = SoundEffect::Jump;
                // Clamped to the jump recipe's range 0..25 before narrowing: -3 becomes 0 and 40
                // becomes 25, where a bare cast would turn 300 into 44.
                parameter = static_cast<uint8_t>(e.value < 0 ? 0 : e.value > 25 ? 25 : e.value);
                break;
            case GameEventKind::kGhostOn:
                return;  // heard with the pickup that starts it
            case GameEventKind::kGhostOff:
                effect = SoundEffect::GhostOff;
                break;
            case GameEventKind::kGoalReached:
                effect = SoundEffect::Goal;
                break;
            case GameEventKind::kTimeUp:
                effect = SoundEffect::TimeUp;
                break;
            case GameEventKind::kMenuMove:
                effect = SoundEffect::MenuMove;
                break;
            case GameEventKind::kMenuChoice:
                effect = SoundEffect::MenuChoose;
                break;
            case GameEventKind::kBonusTick:
                effect = SoundEffect::BonusCount;
                break;
            case GameEventKind::kNameKey:
                if (e.value == 0)
                    return;  // a key the name has no use for
                effect = SoundEffect::NameKey;
                break;
            default:
                // Event kinds without a case stay silent, so a new kind makes no sound until it
                // gets one.
                return;
        }
        PlaySound(effect, parameter);
    }
};

// Lives at namespace scope because it is registered by reference and must outlast the function
// that registers it.
SoundListener listener;

}  // namespace

void StartGameSounds() {
    AddGameEventListener(listener);
    // The recipes are handed over before the sound starts, so they are in place from the first
    // event played.
    SoundUseEffects(GameSoundEffects());
    SoundStart(PortSettings().sound, PortSettings().volume);
}
