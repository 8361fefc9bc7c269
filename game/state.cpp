/*
 * Holds the one global game state; recreating a tile map zeroes its cells and advances version.
 */
#include "game/state.h"

GameState game;

void TileMap::Recreate(int16_t newLastCol, int16_t newLastRow) {
    lastCol = newLastCol;
    lastRow = newLastRow;
    cells.assign(static_cast<size_t>(lastCol + 1) * (lastRow + 1), 0);
    ++version;
}

void ResetGameState() { game = GameState{}; }
