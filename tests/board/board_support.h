// What the board's tests share: real recordings made by the game (on the
// test level where the ball rolls to the goal unaided), a PostgreSQL
// cluster of their own, and a fresh store of either kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/store.h"

namespace board_test {

// A recording the game made from script (see the kScript texts), with seed.
struct Recorded {
    std::string bytes;
    int64_t spanMs = 0;  // its own clock's span, as its playback says
};
const Recorded& Record(const std::string& script, uint32_t seed, bool floorLevel = true);

// A One Screen game won on the floor level, the name "Ace" typed into the table.
extern const std::string kWinOneScreen;
// The same in Classic, the name "Bo".
extern const std::string kWinClassic;
// A One Screen game left with Esc: it enters no table.
extern const std::string kLeftWithEsc;

// The test level's game, and what makes it play the floor level.
std::string TestGame();
extern const char* const kFloorEnvironment;
std::string GameFolder();  // the repository, for its graphics/

// "sqlite" or "postgresql": a fresh, empty, migrated store, or nullptr with
// why set when PostgreSQL cannot be started here.
// A board's options for the tests: the test game verifies on the floor
// level in workDir, without the memory limit under a sanitizer (whose
// runtime reserves more address space than it allows), and its runs rank.
BoardOptions TestBoardOptions(const std::string& workDir);

std::unique_ptr<BoardStore> FreshStore(const std::string& kind, std::string& why);

// A connection string to a fresh database of the shared test cluster
// (started once, stopped at exit); "" with why set when it cannot start.
std::string FreshPostgresDatabase(std::string& why);

}  // namespace board_test
