// What tests and measuring programs may do to the platform that the game
// itself never does: change the adapter's mode list, feed key events, take
// the display away, and stand in for the back end's wait and process end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/platform.h"

// The adapter's mode list, replaced (to take modes away) or read.
void PlatformSetModeList(const std::vector<PlatformMode>& modes);
const std::vector<PlatformMode>& PlatformGetModeList();

// A mode as an adapter describes it: packed pixels for 8 bits, direct colour
// with the usual mask sizes otherwise; bytesPerLine 0 means no padding.
PlatformMode PlatformDescribeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t depth,
                                  uint16_t bytesPerLine = 0, uint8_t pages = 2);

// Feeds one key event as if it came from the keyboard; typed is the
// character a press types (0: none).
void PlatformPostKey(uint8_t scanCode, bool down, char typed = 0);

// No display from now on, with this reason (as when no window can open).
void PlatformSetDisplayAbsent(const std::string& reason);

// Runs wait at the start of every PlatformWait, in place of the back end's
// sleep; 1 ms of virtual time passes after it and then the key events are
// delivered (a soak test presses keys there). nullptr: the default wait.
void PlatformTestSetWait(void (*wait)());
// Replaces how the process ends after the exit hooks ran (a test may throw
// instead); finish must not return. nullptr: the default.
void PlatformTestSetFinish(void (*finish)(int status, const std::string& message,
                                          const std::string& detail));
