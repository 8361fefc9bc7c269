// SDL input events to key events by set-1 scan code, for the window back end.
//
// The keyboard and every game controller feed the one key queue
// (KeysPost) as if all were keys of the PC keyboard. Several sources
// can hold the same code at once (the D-pad's Up and the A button, the arrow
// key and a button, Enter and keypad Enter): a code is released only when
// the last source holding it lets go, so one source never ends another's
// press early. Losing the focus releases everything. Main thread only (tests
// call it directly with synthetic events; no device is needed).
#pragma once

#include <SDL.h>

#include <cstdint>

// Handles keyboard, text, controller button, controller removal and focus-loss
// events; any other event is ignored. Fullscreen toggles and the opening of
// controllers are the window's business and happen before this is called.
void InputEvent(const SDL_Event& e);

// While text input is on, a press that may type a character waits for the
// text event that says which character (name entry); off, presses go out at
// once.
void InputSetTextMode(bool on);

// Sends a press still waiting for its character (after a batch of events).
void InputFlush();

// Releases every code that any source holds (focus loss, a fresh start).
void InputReleaseAll();

// The set-1 code a controller button stands for, 0 for a button without one.
uint8_t ControllerButtonCode(int button);

// How many sources hold a code now (tests).
int InputHolders(uint8_t code);
