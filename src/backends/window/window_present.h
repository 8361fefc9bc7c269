// Presenting: the game thread converts the page on display into frames, the
// main thread uploads and shows them.
#pragma once

#include <cstdint>

namespace window_backend {

// Game thread: the look after a wait (the present hook; it looks only after
// a wake for the picture, and in a playback); the wait, which first hands
// over the frame the pass drew if one is due, then sleeps until the next is
// due or the game's own deadline.
void CaptureIfDue();
void WindowWait(uint64_t deadline);

// Main thread: fit the picture to the window; upload the frame handed over
// (width x height, in the shared record's window); draw it.
void UpdateScaling();
void Upload(int width, int height);
void Present();

}  // namespace window_backend
