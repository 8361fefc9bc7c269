// The page's board client: the game hands its runs to the page's own board
// code (web/board.js), which talks to the board with fetch from the page's
// address. A page not served by a board gives no --board, so nothing here
// is ever called. What the board gives back for the game (a session for
// each game, the day's seed) comes the other way, taken from the page when
// it says something arrived. Also the page's controls of
// a playback (?watch=ID).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/services.h"

extern "C" {
// What arrived for the game (web_board_library.js): a string the caller
// frees, or nullptr when nothing of that kind waits.
char* plimbo_web_board_take(int what);
double plimbo_web_board_daily_seed();
}

// clang-format off
EM_JS(void, plimbo_web_board_game, (), {
    if (Module.plimboBoardGame) Module.plimboBoardGame();
});
EM_JS(void, plimbo_web_board_run, (const uint8_t* data, int size), {
    if (Module.plimboBoardRun) Module.plimboBoardRun(HEAPU8.slice(data, data + size));
});
// clang-format on

namespace {

// The kinds plimbo_web_board_take hands over.
enum Taken : int { kToken = 0, kDailyDay = 1 };

bool Take(Taken what, std::string& text) {
    char* taken = plimbo_web_board_take(what);
    if (taken == nullptr)
        return false;
    text = taken;
    std::free(taken);
    return true;
}

void GameStarted() {
    LearnBoardName();
    plimbo_web_board_game();
}

void RunRecorded(const std::string& recording) {
    LearnBoardName();
    plimbo_web_board_run(reinterpret_cast<const uint8_t*>(recording.data()),
                         static_cast<int>(recording.size()));
}

BoardClient MakeClient() {
    BoardClient c;
    c.gameStarted = GameStarted;
    c.runRecorded = RunRecorded;
    return c;
}

}  // namespace

void InstallBoardClient() {
    static const BoardClient client = MakeClient();
    SetBoardClient(&client);
}

// The page has something for the game: a session token or the day's seed.
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_board_arrived() {
    std::string text;
    if (Take(kToken, text))
        BoardSessionArrived(text);
    if (Take(kDailyDay, text))
        BoardDailySeedArrived(text, static_cast<uint32_t>(plimbo_web_board_daily_seed()));
}

// The board name the page sends beside a run (C string, the module's own).
extern "C" EMSCRIPTEN_KEEPALIVE const char* plimbo_web_board_name() {
    static std::string name;
    name = PortBoardName();
    return name.c_str();
}

// The page's Pause and Fast buttons of a playback (as P and Tab in a window).
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_replay_controls(int paused, int fast) {
    PlaybackSetControls(paused != 0, fast != 0);
}
