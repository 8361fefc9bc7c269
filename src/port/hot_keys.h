// The keys that act everywhere (mute, screenshot, a screen of the port's
// own that takes keys first) and the focus, with what the port does on the
// machine's paths.
#pragma once

#include <cstdint>

// Installs what the port does on the machine's paths (machine/hooks.h): the
// keys that act everywhere, sound waking on a key, the settings written and
// the --stats line at the end. Once, before the settings are started.
void PortInstallMachineHooks();

// Every key event as the game's flow receives it: mute and screenshot act
// here (not while a name is typed, when keys are letters). The event still
// goes to the game, but for the keys the options screen takes (true).
bool PortKeyEvent(uint8_t scanCode, bool down, bool handlerInstalled);
// The window lost the focus (any thread); the play loop takes it as a pause.
void PortFocusLost();
// True once after each focus loss, when pausing on it is on.
bool PortTakeFocusLoss();
