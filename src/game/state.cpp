#include "game/state.h"

GameState game;

void TileMap::Recreate(int16_t newLastCol, int16_t newLastRow) {
    // A negative size leaves a map with no cells at all (every read 0),
    // never a size computed from a negative count.
    lastCol = newLastCol < -1 ? int16_t{-1} : newLastCol;
    lastRow = newLastRow < -1 ? int16_t{-1} : newLastRow;
    cells.assign(static_cast<size_t>(lastCol + 1) * static_cast<size_t>(lastRow + 1), 0);
    ++version;
}

void AddScore(int16_t points) {
    game.score = static_cast<int32_t>(static_cast<uint32_t>(game.score) +
                                      static_cast<uint32_t>(static_cast<int32_t>(points)));
}

void ResetGameState() {
    game = GameState{};
}

void AssignConstants() {
    game.screenWidth = kScreenWidth;
    game.screenHeight = kScreenHeight;
    game.colourDepth = kColourDepth;
    game.tileWidth = kTileWidth;
    game.tileHeight = kTileHeight;
}
