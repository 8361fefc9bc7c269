/*
 * Works out how far the ball can go in one physics step, trying one pixel at a time so that a fast
 * ball cannot skip through a tile. MoveBall takes the position from the game state, and the mover
 * for the direction probes both corners of the ball's leading edge. Pickups are collected at each
 * free pixel, so even a call whose result is not used to move the ball takes them.
 */
#include "game/movement.h"

#include <cstdlib>

#include "game/pickups.h"
#include "game/state.h"

namespace {

// Both offsets are inclusive: adding n = 1 gives the first pixel outside the ball.
constexpr int16_t kRight = kTileWidth - 1;  // offset of the ball's right edge
constexpr int16_t kBottom = kTileHeight - 1;

struct Ball {
    int16_t x;  // left edge
    int16_t y;  // top edge
};

Ball BallPosition() {
    const int16_t x =
        Wrap16(kTileWidth * (game.scrollCol + game.ballCol) + game.scrollOffX + game.ballOffX);
    const int16_t y = Wrap16(kTileHeight * game.ballRow + game.ballOffY);
    return {x, y};
}

// While ghost time runs the ball passes solid tiles to the right and upwards,
// but it always lands on them.
bool BlocksRightOrUp(int16_t code) {
    return code > kSolidAbove && game.ghostTime <= 0;
}
bool BlocksDown(int16_t code) {
    return code > kSolidAbove;
}

int16_t MoveRight(Ball b) {
    const int speed = game.speedBoost + kBaseSpeed;
    // Wholly above the map there is nothing to hit or take.
    if (b.y + kBottom < 0)
        return static_cast<int16_t>(speed);
    const int limit = std::abs(speed);
    for (int n = 1; n <= limit; ++n) {
        const int16_t probeX = Wrap16(b.x + kRight + n);
        if (BlocksRightOrUp(TileAt(probeX, b.y)))
            return static_cast<int16_t>(n - 1);
        if (BlocksRightOrUp(TileAt(probeX, Wrap16(b.y + kBottom))))
            return static_cast<int16_t>(n - 1);
        // Reached only when both corners are free, so nothing is taken from a position the ball
        // cannot enter.
        CollectPickups(Wrap16(b.x + n), b.y);
    }
    return static_cast<int16_t>(limit);
}

int16_t MoveUp(Ball b) {
    // Positive vertSpeed is upward, though y grows downward.
    if (game.vertSpeed <= 0)
        return 0;
    const int limit = game.vertSpeed;
    for (int n = 1; n <= limit; ++n) {
        const int16_t probeY = Wrap16(b.y - n);
        if (BlocksRightOrUp(TileAt(b.x, probeY)))
            return static_cast<int16_t>(n - 1);
        if (BlocksRightOrUp(TileAt(Wrap16(b.x + kRight), probeY)))
            return static_cast<int16_t>(n - 1);
        CollectPickups(b.x, probeY);
    }
    return static_cast<int16_t>(limit);
}

int16_t MoveDown(Ball b) {
    if (game.vertSpeed >= 0)
        return 0;
    const int limit = -game.vertSpeed;
    // With vertSpeed -6 and a solid tile first met at n = 4, the result is 3. Only when n = 1 is
    // already blocked is it 0, which Fall takes as landing.
    for (int n = 1; n <= limit; ++n) {
        const int16_t probeY = Wrap16(b.y + kBottom + n);
        if (BlocksDown(TileAt(b.x, probeY)))
            return static_cast<int16_t>(n - 1);
        if (BlocksDown(TileAt(Wrap16(b.x + kRight), probeY)))
            return static_cast<int16_t>(n - 1);
        CollectPickups(b.x, Wrap16(b.y + n));
    }
    return static_cast<int16_t>(limit);
}

}  // namespace

int16_t TileAt(int16_t x, int16_t y) {
    const CellPos cell = CellAtPixel(x, y);
    return game.tileMap.At(cell.col, cell.row);
}

int16_t MoveBall(int16_t direction) {
    switch (direction) {
        case kDirUp:
            return MoveUp(BallPosition());
        case kDirRight:
            return MoveRight(BallPosition());
        case kDirDown:
            return MoveDown(BallPosition());
        default:
            return -2;
    }
}
