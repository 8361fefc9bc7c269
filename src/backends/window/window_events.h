// The window's events: SDL's events turned into keys and window changes,
// and the changes the game thread asks for (typing, fullscreen, scale).
#pragma once

#include <SDL.h>

namespace window_backend {

// Main thread. Returns true when the window needs drawing again.
bool HandleEvent(const SDL_Event& e);

// Main thread: the options screen changed the fullscreen or the scale.
void FollowOptions(bool fullscreen, int scale);
// Main thread, under the exchange lock: typing turned on or off as asked.
void FollowTextInput();

void ShowPointer(bool fullscreen);
void OpenController(int deviceIndex);
void CloseController(SDL_JoystickID id);

// Game thread: a key handler came or went (typing while there is none);
// the options asked for another window.
void OnHandlerChange(bool handlerInstalled);
void AskWindowChange(bool fullscreen, int scale);

}  // namespace window_backend
