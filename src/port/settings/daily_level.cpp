#include "port/settings/daily_level.h"

#include "machine/backend.h"
#include "port/board_client/board.h"
#include "port/record/record.h"
#include "port/settings/options.h"

namespace {

// Both on the game's thread: the board's seed reaches them through
// TakeBoardArrivals.
DailyLevel inForce;
DailyLevel game;

}  // namespace

void SetDailyLevel(const std::string& day, uint32_t seed) {
    inForce = {true, day, seed};
}

DailyLevel DailyGame() {
    return game;
}

bool PlatformDailyGameSeed(uint32_t& seed) {
    // Nothing recorded or played back: nobody else takes what arrived, and
    // nothing has to be reproduced, so it is taken as the game starts.
    const PlatformOptions& options = PlatformGetOptions();
    if (InputTap() == nullptr && options.daily) {
        if (!inForce.have && options.seed)
            SetDailyLevel(options.dailyDay, *options.seed);
        if (const BoardArrivals arrived = TakeBoardArrivals(); arrived.haveDaily)
            SetDailyLevel(arrived.day, arrived.dailySeed);
    }
    game = inForce;
    seed = game.seed;
    return game.have;
}
