/*
 * Passes what the game hands over at its start on to the platform and the overlay, and turns each
 * piece of game news into calls on the recording and, for a new game, the score board.
 */
#include "port/contract.h"

#include "machine/platform.h"
#include "port/board_client/board.h"
#include "port/port.h"
#include "port/record/game_news.h"
#include "port/record/record_session.h"

namespace {

// Null until PortStartGame runs, and afterwards too if the contract names no writer, so check what
// PortScreenshotWriter returns before calling it.
void (*screenshotWriter)(const std::string&) = nullptr;

}  // namespace

void PortStartGame(const GameContract& game) {
    PlatformSetQuitHandler(game.quit);
    SetGameSummariser(game.summarise);
    screenshotWriter = game.writeScreenshot;
    for (const GameStat& stat : game.stats)
        PlatformRegisterStat(stat.name, stat.counter);
    PortSetOverlayFont(game.overlayFont);
    PortSetTextChangedHandler(game.textChanged);
}

void PortGameNews(GameNews news) {
    switch (news) {
        case GameNews::kStarted:
            RecordGameStarting();
            // The last game's answer goes; a board in use starts the new
            // game's session.
            BoardSetAnswer("");
            BoardGameStarted();
            return;
        case GameNews::kEntersTable:
            RecordGameEntersTable();
            return;
        case GameNews::kCompleted:
            RecordGameCompleted();
            return;
    }
}

void (*PortScreenshotWriter())(const std::string&) {
    return screenshotWriter;
}
