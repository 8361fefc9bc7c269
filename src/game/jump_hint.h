// Tells the port when the ball first jumps, so the line over the picture
// that says how to jump goes (port/port.h, PortJumped).
#pragma once

// Attaches the listener; once, at start.
void StartJumpHint();
