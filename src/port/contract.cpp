#include "port/contract.h"

#include "machine/platform.h"
#include "port/port.h"
#include "port/record/record_session.h"

namespace {

void (*screenshotWriter)(const std::string&) = nullptr;

}  // namespace

void PortStartGame(const GameContract& game) {
    PlatformSetQuitHandler(game.quit);
    SetGameSummariser(game.summarise);
    screenshotWriter = game.writeScreenshot;
    for (const GameStat& stat : game.stats)
        PlatformRegisterStat(stat.name, stat.counter);
    PortSetOverlayFont(game.overlayFont);
    PortSetKeysChangedHandler(game.keysChanged);
    PortSetTextChangedHandler(game.textChanged);
}

void (*PortScreenshotWriter())(const std::string&) {
    return screenshotWriter;
}
