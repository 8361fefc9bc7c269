#include "port/contract.h"

#include "machine/platform.h"

namespace {

void (*summariser)(GameSummary&) = nullptr;
const uint8_t* overlayFont = nullptr;
void (*screenshotWriter)(const std::string&) = nullptr;

}  // namespace

void PortStartGame(const GameContract& game) {
    PlatformSetQuitHandler(game.quit);
    summariser = game.summarise;
    screenshotWriter = game.writeScreenshot;
    for (const GameStat& stat : game.stats)
        PlatformRegisterStat(stat.name, stat.counter);
    overlayFont = game.overlayFont;
}

void (*GameSummariser())(GameSummary&) {
    return summariser;
}

const uint8_t* GameOverlayFont() {
    return overlayFont;
}

void (*PortScreenshotWriter())(const std::string&) {
    return screenshotWriter;
}
