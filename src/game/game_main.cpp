// The program's game flow: wires the platform to the game, then starts it.
#include "game/game_main.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/jump_hint.h"
#include "game/menu.h"
#include "game/play.h"
#include "game/scores.h"
#include "game/shutdown.h"
#include "game/sounds.h"
#include "game/state.h"
#include "graphics/fonts.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/export.h"
#include "machine/platform.h"
#include "port/contract.h"
#include "port/port.h"

namespace {

// The page on display, for the headless "screenshot" command: the display
// start line says which page it is.
void WriteShownPage(const std::string& path) {
    // A PNG holds what a window would show; a BMP the page itself.
    std::string kind = path.substr(path.size() >= 4 ? path.size() - 4 : 0);
    for (char& c : kind)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kind == ".png") {
        std::string error;
        if (!PortWritePng(path, error))
            std::fprintf(stderr, "screenshot %s\n", error.c_str());
        return;
    }
    const uint32_t height = GetScreenHeight();
    const auto page = static_cast<int16_t>(height == 0 ? 0 : PlatformGetDisplayStart() / height);
    if (!WritePageBmp(path, page)) {
        std::fprintf(stderr, "screenshot %s: %s\n", path.c_str(), std::strerror(errno));
    }
}

// What a recorded game checks: the state of the current or last game.
void Summarise(GameSummary& s) {
    s.mode = game.gameMode;
    s.score = game.score;
    s.timeLeft = game.timeLeft;
    s.lives = game.lives;
    s.level = game.levelNumber;
    const HighScoreEntryMade& entry = LastHighScoreEntry();
    s.entryMode = entry.mode;
    s.entryPlace = entry.place;
    s.entryName = entry.name;
    s.entryScore = entry.score;
    // The high-score view after a game leaves that game's mode to report.
    const int played = game.gameMode == kModeClassic || game.gameMode == kModeOneScreen
                           ? static_cast<int>(game.gameMode)
                           : static_cast<int>(entry.mode);
    s.modeName = played == kModeClassic ? "Classic"
                 : played == kModeOneScreen
                     ? "One Screen"
                     : (game.gameMode == kModeHighScores ? "High Scores" : "no game");
}

// The mode's own character set, which "original" text goes back to.
const uint8_t* modeFont = nullptr;
int16_t modeGlyphHeight = 16;

// The 8 x 8 set fits the 10-pixel lines the game's texts are laid out on.
void ApplyTextSetting() {
    if (PortSettings().textClean) {
        SelectFont(0);
    } else if (modeFont != nullptr) {
        videoMode.font = modeFont;
        videoMode.glyphHeight = modeGlyphHeight;
    }
}

// Changed on the options screen, over the title menu: the menu is drawn
// again in the new set as well, so the change shows at once.
void TextChanged() {
    ApplyTextSetting();
    TitleMenuRedrawDue();
}

// Closing the window or the end of a script ends the game the orderly way.
void Quit() {
    ShutDown();
}

}  // namespace

void GameMain() {
    PortStartGame({
        .quit = Quit,
        .summarise = Summarise,
        .writeScreenshot = WriteShownPage,
        .stats = {{"passes", &playCounters.passes},
                  {"physics steps", &playCounters.physicsSteps},
                  {"animation ticks", &playCounters.animationTicks},
                  {"gravity ticks", &playCounters.gravityTicks},
                  {"time units", &playCounters.timeUnits},
                  {"frames drawn", &playCounters.framesDrawn},
                  {"play ms", &playCounters.playMilliseconds}},
        .overlayFont = FontTable(0),
        .textChanged = TextChanged,
    });

    StartGameSounds();
    StartJumpHint();

    InitGame(kInitStartUp);
    modeFont = videoMode.font;
    modeGlyphHeight = videoMode.glyphHeight;
    ApplyTextSetting();
    MainLoop();
}
