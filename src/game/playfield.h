// The picture of the game in progress: background, tiles, ball and HUD.
#pragma once

// Draws the whole frame on the active page from the game state.
void DrawPlayfield();
// The same frame, drawn when the page is next looked at (headless, where
// nothing shows it before then) and not at all if it is drawn over first.
void DrawPlayfieldWhenSeen();
// Draws now the frames DrawPlayfieldWhenSeen still owes: before anything but
// the play loop's frames draws, or the state they show is needed again.
void PaintOwedFrames();
// The next frame reads the background file whenever it was last looked at
// (a test that starts in a new game folder).
void ForgetBackground();
