// SDL scancodes (USB usage codes: the key's place, whatever the layout) to
// PC keyboard set-1 scan codes.
#pragma once

#include <cstdint>

// The set-1 code of an SDL scancode, 0 for a key without one. Keys that send
// an 0xE0 prefix share the code of their keypad twin (the prefix is dropped).
uint8_t SetOneCode(int sdlScancode);
