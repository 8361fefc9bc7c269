// Building a level and the new-game reset; crumbling blocks.
#pragma once

// The new-game reset (InitGame phase 2): scroll, BuildLevel, then the values
// every game starts with. gameMode must be 1 or 2.
void ResetForNewGame();
void BuildLevel();
// Advances the crumbling blocks of the 33 columns from scrollCol.
void AnimateTiles();
