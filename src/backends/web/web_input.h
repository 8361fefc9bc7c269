// Browser input to key events by set-1 scan code, for the web back end.
//
// The keyboard (by physical key, KeyboardEvent.code), every gamepad and the
// page's touch controls feed the one key queue as if all were keys of the PC
// keyboard. Several sources can hold the same code at once (the arrow key and
// a finger on the play area, Enter and keypad Enter): a code goes up only
// when the last source holding it lets go. Losing the focus releases
// everything. No browser call is made here, so this compiles and tests
// anywhere.
#pragma once

#include <cstdint>
#include <string>

// The set-1 code of a physical key by its KeyboardEvent.code name; 0 for a
// key without one. slot, when given, is set to a number for that physical key
// of its own (several keys share a code), for WebPress and WebRelease.
uint8_t WebKeyCode(const std::string& code, int* slot = nullptr);

// What a press types, from KeyboardEvent.key: a printable ASCII character as
// itself, Enter, Backspace, Esc and Tab as their control characters, 0 for
// anything else (modifiers, arrows, characters beyond ASCII).
char WebTypedCharacter(const std::string& key);

// The code a button of a gamepad in the standard layout stands for, as on
// the desktop: A and the pad's up are Up, X is Enter, Back is Esc, Start is
// Space; 0 for a button without one.
uint8_t WebPadButtonCode(int button);

enum class WebSourceKind : uint8_t { Key, Pad, Touch };

// A press of code by one source (kind, device, part): a keyboard key by its
// code name's slot, a gamepad button, a touch control. A source already
// holding its code (the keyboard's own repeat) sends the press again, as a
// keyboard's typematic does, without counting twice.
void WebPress(WebSourceKind kind, int device, int part, uint8_t code, char typed);
// A release; a source that holds nothing (released already by a focus loss)
// is ignored.
void WebRelease(WebSourceKind kind, int device, int part);
// Every code that one device holds goes up (a gamepad unplugged).
void WebReleaseDevice(WebSourceKind kind, int device);
// Every code that any source holds goes up (blur, hidden page).
void WebReleaseAll();

// One character typed into the page's name field (a phone's own keyboard,
// which reports characters, not keys): a press and release of the key that
// types it on a US keyboard (none for other characters), typing c. 8 is
// Backspace and 13 Enter. The game's own rules decide what it keeps.
void WebTypeCharacter(char c);

// How many key events the sources above have queued so far (every press and
// release), so that the back end can tell the page which of them the game
// has had a look at.
uint64_t WebKeysPosted();

// While set, no source queues anything: a recorded run being watched in the
// page is its player's game alone (the page's own buttons control it).
void WebIgnoreInput(bool ignore);
