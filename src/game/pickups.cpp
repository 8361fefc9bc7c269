#include "game/pickups.h"

#include <algorithm>

#include "game/movement.h"
#include "game/state.h"

namespace {

int16_t Inc(int16_t v, int by) {
    return static_cast<int16_t>(v + by);
}
int16_t IncCapped(int16_t v, int by, int16_t cap) {
    return static_cast<int16_t>(std::min(v + by, static_cast<int>(cap)));
}

struct Taken {
    int16_t points;
    int16_t mark;
};

// Applies the effect of a pickup code and says what it is worth; the codes
// of the band that the level builder never places (43..49) are no pickup:
// they give nothing and stay in their cell.
bool Take(int16_t code, Taken& taken) {
    switch (code) {
        case kTilePrize:
            game.prizeCount = Inc(game.prizeCount, 1);
            taken = {500, kTileMark500};
            return true;
        case kTileExtraLife:
            game.lives = Inc(game.lives, 1);
            taken = {400, kTileMark300};
            return true;
        case kTileJumpBoost:
            game.jumpBoost = IncCapped(game.jumpBoost, 1, 2);
            taken = {100, kTileMark100};
            return true;
        case kTileSpeedBoost:
            game.speedBoost = IncCapped(game.speedBoost, 1, 2);
            taken = {200, kTileMark200};
            return true;
        case kTileBreakBoost:
            game.breakBoost = IncCapped(game.breakBoost, 1, 2);
            taken = {200, kTileMark200};
            return true;
        case kTileGhost:
            game.ghostTime = IncCapped(game.ghostTime, 20, 20);
            taken = {400, kTileMark400};
            return true;
        case kTileCoin100:
        case kTileCoin200:
        case kTileCoin300:
        case kTileCoin400:
        case kTileCoin500:
            taken = {static_cast<int16_t>((code - 35) * 100), static_cast<int16_t>(code - 15)};
            return true;
        case kTileDoubler:
            game.scoreMultiplier = static_cast<int16_t>(game.scoreMultiplier * 2);
            taken = {500, kTileMark500};
            return true;
        case kTileTimeBonus:
            game.timeLeft = Inc(game.timeLeft, 15);
            taken = {300, kTileMark300};
            return true;
        default:
            return false;
    }
}

}  // namespace

void CollectPickups(int16_t x, int16_t y) {
    const int16_t right = static_cast<int16_t>(x + kTileWidth - 1);
    const int16_t bottom = static_cast<int16_t>(y + kTileHeight - 1);
    // Top-left, top-right, bottom-left, bottom-right: a ball straddling
    // several cells takes their pickups in this order.
    const int16_t corners[4][2] = {{x, y}, {right, y}, {x, bottom}, {right, bottom}};
    for (const auto& corner : corners) {
        const int16_t code = TileAt(corner[0], corner[1]);
        if (code < kPickupFirst || code >= kPickupEnd)
            continue;
        Taken taken{};
        if (!Take(code, taken))
            continue;
        // Widened without overflow: a score that could pass the 32-bit range
        // wraps instead of being undefined.
        game.score = static_cast<int32_t>(static_cast<uint32_t>(game.score) +
                                          static_cast<uint32_t>(taken.points));
        // The mark goes into the cell TileAt read (negative coordinates count
        // as 0), so the pickup cannot be taken twice.
        const int col = corner[0] < 0 ? 0 : corner[0] / kTileWidth;
        const int row = corner[1] < 0 ? 0 : corner[1] / kTileHeight;
        game.tileMap.Set(col, row, taken.mark);
    }
}
