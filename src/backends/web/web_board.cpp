// The page's board client: the game hands its runs to the page's own board
// code (web/board.js), which talks to the board with fetch from the page's
// address. A page not served by a board gives no --board, so nothing here
// is ever called. Also the page's controls of a playback (?watch=ID).
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "backends/services.h"

// clang-format off
EM_JS(void, plimbo_web_board_game, (), {
    if (Module.plimboBoardGame) Module.plimboBoardGame();
});
EM_JS(void, plimbo_web_board_run, (const uint8_t* data, int size), {
    if (Module.plimboBoardRun) Module.plimboBoardRun(HEAPU8.slice(data, data + size));
});
// clang-format on

namespace {

void GameStarted() {
    plimbo_web_board_game();
}

void RunRecorded(const std::string& recording) {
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

// The page's Pause and Fast buttons of a playback (as P and Tab in a window).
extern "C" EMSCRIPTEN_KEEPALIVE void plimbo_web_replay_controls(int paused, int fast) {
    PlaybackSetControls(paused != 0, fast != 0);
}
