#include "game/pickups.h"

#include <algorithm>

#include "game/events.h"
#include "game/state.h"

namespace {

int16_t Inc(int16_t v, int by) {
    return Wrap16(v + by);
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
            if (game.ghostTime <= 0)
                EmitGameEvent({GameEventKind::kGhostOn});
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
            game.scoreMultiplier = Wrap16(game.scoreMultiplier * 2);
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
    const int16_t right = Wrap16(x + kTileWidth - 1);
    const int16_t bottom = Wrap16(y + kTileHeight - 1);
    // Top-left, top-right, bottom-left, bottom-right: a ball straddling
    // several cells takes their pickups in this order.
    const int16_t corners[4][2] = {{x, y}, {right, y}, {x, bottom}, {right, bottom}};
    for (const auto& corner : corners) {
        const CellPos cell = CellAtPixel(corner[0], corner[1]);
        const int16_t code = game.tileMap.At(cell.col, cell.row);
        if (code < kPickupFirst || code >= kPickupEnd)
            continue;
        Taken taken{};
        if (!Take(code, taken))
            continue;
        AddScore(taken.points);
        // The mark goes into the cell the code was read from, so the pickup
        // cannot be taken twice.
        game.tileMap.Set(cell.col, cell.row, taken.mark);
        EmitGameEvent({GameEventKind::kPickupTaken, code, cell.col, cell.row});
    }
}
