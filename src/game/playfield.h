// The picture of the game in progress: background, tiles, ball and HUD.
#pragma once

// Draws the whole frame on the active page from the game state.
void DrawPlayfield();
