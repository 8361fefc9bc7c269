/*
 * Looks up each action's key in the port's settings and returns them together.
 */
#include "game/keys.h"

#include "port/port.h"

GameKeys BoundKeys() {
    // Filled by position: a swapped pair still compiles, so follow GameKeys' field order.
    return GameKeys{PortKey(KeyAction::Jump),   PortKey(KeyAction::Start),
                    PortKey(KeyAction::Back),   PortKey(KeyAction::Snapshot),
                    PortKey(KeyAction::MenuUp), PortKey(KeyAction::MenuDown),
                    PortKey(KeyAction::Pause)};
}
