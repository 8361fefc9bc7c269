// What happens in a game, told to whoever listens: sounds, recorded games,
// counts for --stats and tests.
//
// The rules (physics, pickups) and the flow around them (menu, end screens,
// name entry) call EmitGameEvent as things happen; every listener attached
// at that moment hears about it, in the order the listeners were added.
// Nothing here knows what a listener does, and with none attached an event
// costs a look at an empty list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class GameEventKind : uint8_t {
    kPickupTaken,  // value: the pickup's tile code; col, row: its cell
    kBlockBroken,  // col, row: the cell that starts to crumble
    kJumpStarted,  // value: the jump charge it started with (0..25)
    kGhostOn,      // ghost time began (it was 0)
    kGhostOff,     // ghost time ran out
    kGoalReached,
    kTimeUp,
    kMenuMove,    // value: the item now marked (1..3)
    kMenuChoice,  // value: the item chosen (1..3)
    kBonusTick,   // value: the time bonus so far, one tick of the count
    kNameKey,     // value: what the key did: 0 ignored, 1 letter added, 2 erased, 3 finished
};
constexpr size_t kGameEventKinds = static_cast<size_t>(GameEventKind::kNameKey) + 1;

struct GameEvent {
    GameEventKind kind;
    int16_t value = 0;
    int16_t col = 0;
    int16_t row = 0;
};

// A short lower-case name ("pickup taken"), for reports and logs.
const char* GameEventName(GameEventKind kind);

// The one interface a listener implements. It is called in the game's flow,
// in the middle of a step: it must not change the game state, and must not
// add or remove listeners while it is being called.
class GameEventListener {
  public:
    virtual void OnGameEvent(const GameEvent& event) = 0;

  protected:
    ~GameEventListener() = default;
};

// A listener is added once; adding it again changes nothing.
void AddGameEventListener(GameEventListener& listener);
void RemoveGameEventListener(GameEventListener& listener);

void EmitGameEvent(const GameEvent& event);

// Counts the events of each kind while it exists (it attaches itself).
class GameEventCounter final : public GameEventListener {
  public:
    GameEventCounter();
    ~GameEventCounter();
    GameEventCounter(const GameEventCounter&) = delete;
    GameEventCounter& operator=(const GameEventCounter&) = delete;

    void OnGameEvent(const GameEvent& event) override;
    uint64_t Count(GameEventKind kind) const { return counts_[static_cast<size_t>(kind)]; }
    // The counter itself, which stays where it is for the counter's life.
    const uint64_t* Counter(GameEventKind kind) const {
        return &counts_[static_cast<size_t>(kind)];
    }

  private:
    std::array<uint64_t, kGameEventKinds> counts_{};
};
