// The picture of the game in progress: background, tiles, ball and HUD.
#pragma once

// Draws the whole frame on the active page from the game state.
void DrawPlayfield();
// The next frame reads the background file whenever it was last looked at
// (a test that starts in a new game folder).
void ForgetBackground();
