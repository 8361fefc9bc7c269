// Building a level and the new-game reset; crumbling blocks.
#pragma once

#include <cstdint>

// The new-game reset (InitGame phase 2): scroll, BuildLevel, then the values
// every game starts with. gameMode must be 1 or 2.
void ResetForNewGame();
// Builds the tile map and the start values of gameMode 1 (Classic) or 2
// (One Screen); any other mode leaves the map and those values untouched.
void BuildLevel();
// Advances the crumbling blocks of the 33 columns from scrollCol.
void AnimateTiles();

// Draws a column colBase + Rnd(colSpan), then a row rowBase + Rnd(rowSpan),
// again and again until the cell is empty, and stores code there. Gives up
// after kPlacementTries draws and stores nothing, so a range with no empty
// cell cannot hang the level builder. True when the pickup was placed.
constexpr int kPlacementTries = 10000;
bool PlacePickup(int16_t code, int16_t colBase, int16_t colSpan, int16_t rowBase, int16_t rowSpan);
