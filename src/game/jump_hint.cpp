/*
 * Passes every jump-started event on to the port, not just the first, once StartJumpHint has
 * attached the listener.
 */
#include "game/jump_hint.h"

#include "game/events.h"
#include "port/port.h"

namespace {

class JumpListener final : public GameEventListener {
  public:
    void OnGameEvent(const GameEvent& e) override {
        if (e.kind == GameEventKind::kJumpStarted)
            PortJumped();
    }
};

JumpListener listener;

}  // namespace

void StartJumpHint() {
    AddGameEventListener(listener);
}
