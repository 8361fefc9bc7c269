/*
 * Keeps one process-wide list of listener pointers and calls each in turn for every event. The
 * list does not own them, so a listener must be removed before it dies, as the counter does in its
 * destructor.
 */
#include "game/events.h"

#include <algorithm>
#include <vector>

namespace {

// Built on first use, so listeners made during static start-up find it.
std::vector<GameEventListener*>& Listeners() {
    static std::vector<GameEventListener*> listeners;
    return listeners;
}

// The kind's number is the index here, so the order must follow GameEventKind; a name left out at
// the end would be a null pointer.
constexpr std::array<const char*, kGameEventKinds> kNames = {
    "pickup taken", "block broken", "jump started", "ghost on",   "ghost off", "goal reached",
    "time up",      "menu move",    "menu choice",  "bonus tick", "name key",
};

}  // namespace

const char* GameEventName(GameEventKind kind) {
    const auto index = static_cast<size_t>(kind);
    return index < kNames.size() ? kNames[index] : "unknown";
}

void AddGameEventListener(GameEventListener& listener) {
    auto& listeners = Listeners();
    if (std::find(listeners.begin(), listeners.end(), &listener) == listeners.end())
        listeners.push_back(&listener);
}

void RemoveGameEventListener(GameEventListener& listener) {
    auto& listeners = Listeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), &listener), listeners.end());
}

void EmitGameEvent(const GameEvent& event) {
    // Adding a listener during this loop could reallocate the vector and leave the iterators
    // dangling.
    for (GameEventListener* listener : Listeners())
        listener->OnGameEvent(event);
}

GameEventCounter::GameEventCounter() {
    AddGameEventListener(*this);
}

GameEventCounter::~GameEventCounter() {
    RemoveGameEventListener(*this);
}

void GameEventCounter::OnGameEvent(const GameEvent& event) {
    const auto index = static_cast<size_t>(event.kind);
    if (index < counts_.size())
        ++counts_[index];
}
