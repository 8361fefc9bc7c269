// The game as if a board client had already handed it a session token and
// the day's seed before its first wait (PLIMBO_TEST_SESSION,
// PLIMBO_TEST_DAY and PLIMBO_TEST_SEED), so a test can see what a recording
// makes of them without a network.
#include <cstdlib>
#include <string>

#include "game/game_main.h"
#include "port/board_client/board.h"
#include "port/entry.h"

int main(int argc, char** argv) {
    if (const char* token = std::getenv("PLIMBO_TEST_SESSION"); token != nullptr)
        BoardSessionArrived(token);
    const char* day = std::getenv("PLIMBO_TEST_DAY");
    const char* seed = std::getenv("PLIMBO_TEST_SEED");
    if (day != nullptr && seed != nullptr)
        BoardDailySeedArrived(day, static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)));
    return PlatformRun(argc, argv, GameMain);
}
