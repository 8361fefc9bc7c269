// Opening and closing the window (main thread).
#pragma once

#include <string>

#include "backends/services.h"

namespace window_backend {

// The window, hidden until the first picture; false with the reason in
// error when there is no display to open one on.
bool OpenWindow(const PlatformOptions& o, std::string& error);
// Sound, controllers and the window closed; SDL itself, and with it the
// connection to the display, stays up until SDL_Quit (the fatal message box
// needs the display still there).
void CloseWindow();

}  // namespace window_backend
