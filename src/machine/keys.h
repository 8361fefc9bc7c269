// The key queue between the back ends and the game's flow.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Queues one key event (any thread); typed is the character a press types.
void KeysPost(uint8_t scanCode, bool down, char typed);
// A new wait begins: the game has polled the keys delivered so far.
void KeysNewWait();
// Delivers the queued key events, in order: to the installed handler, or
// (without one) as typed strings for PlatformWaitTyped. A release of a key
// pressed since KeysNewWait waits for the next wait. Game thread only.
void KeysDrain();
// Events held back for the next wait (a release right after its press): a
// wait must not sleep on them as if nothing were coming.
bool KeysHeldBack();
// Delivers one event at once, past the queue (a replayed recording).
void KeysFeed(uint8_t scanCode, bool down, char typed);
// Takes the oldest typed string, false when none is queued.
bool KeysTakeTyped(std::string& typed);
// Sleeps until a key event is queued, KeysWake is called or the timeout ends.
void KeysSleep(std::chrono::nanoseconds timeout);
// Ends a KeysSleep early (quit, exit request).
void KeysWake();
// What a press types for the buffered keyboard input, given the scan code and
// the character the back end saw ("\0" + scan code for a key without one).
std::string TypedString(uint8_t scanCode, char typed);
bool KeysHandlerInstalled();
