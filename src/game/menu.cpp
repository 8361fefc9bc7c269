// Start-up, the title menu with its marker, the main loop and the replay
// prompt, and the orderly shutdown.
#include "game/menu.h"

#include <string>

#include "game/artwork.h"
#include "game/events.h"
#include "game/keys.h"
#include "game/level.h"
#include "game/play.h"
#include "game/random.h"
#include "game/scores.h"
#include "game/settings.h"
#include "game/shutdown.h"
#include "game/state.h"
#include "game/waits.h"
#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "port/contract.h"
#include "port/port.h"
#include "port/record/record.h"

namespace {

constexpr ColourValue kBlack = 0;
constexpr ColourValue kTransparent = -1;

// The settings file's video item: a preliminary set-up before the game's
// own mode (any other value: none).
constexpr int16_t kVideoChoiceSmall = 1;  // the 320 x 200 mode
constexpr int16_t kVideoChoicePaged = 2;  // the 640 x 480 mode, both pages cleared

int16_t showMenu = 0;
bool menuRedrawDue = false;
void (*newGameHook)() = nullptr;

int16_t MarkerY(int16_t choice) {
    return static_cast<int16_t>(10 * choice + 20);
}

void StartUp() {
    SeedRandom(PlatformSeed());

    // The preliminary set-up the settings file asks for; whatever it was,
    // the game then runs in the 640 x 480 mode below.
    const int16_t videoChoice = ReadVideoChoice();
    if (videoChoice == kVideoChoiceSmall) {
        int16_t depth = kColourDepth;
        SetMode320x200(depth);
    } else if (videoChoice == kVideoChoicePaged) {
        int16_t depth = kColourDepth;
        SetMode640x480(depth);
        SetActivePage(1);
        ClearPage(kBlack);
        SetActivePage(0);
        ClearPage(kBlack);
    }

    // Screen, tile and colour-depth values; the keys are the bindings table,
    // which holds its defaults from the start.
    AssignConstants();
    SetMode640x480(game.colourDepth);

    LoadArtwork();
    LoadHighScores();

    StartGameServices();
}

// Both tables one after the other, each until Space is pressed and let go.
void HighScoresView() {
    ClearPage(kBlack);
    for (int16_t table = 1; table <= 2; ++table) {
        ShowHighScores(table);
        WaitForSpace();
        ClearPage(kBlack);
    }
}

// After every game, however it ended. Esc is checked first, so it wins over
// Space when both are held.
void ReplayPrompt() {
    SetActivePage(1);
    ClearPage(kBlack);
    SetActivePage(0);
    ClearPage(kBlack);
    PrintGameText(1, 0, "To play again, press space.", kBlack);
    PrintGameText(1, 10, "To return to the menu, press escape.", kBlack);
    ShowPage(0);

    const GameKeys keys = BoundKeys();
    const WaitingForStart waiting;
    const WatchingKeysOnly keysOnly;
    for (;;) {
        if (KeyDown(keys.back)) {
            showMenu = 1;
            break;
        }
        if (KeyDown(keys.start))
            break;
        PlatformWait();
    }
    WaitKeyReleased(keys.start);
    WaitKeyReleased(keys.back);
}

}  // namespace

void SetNewGameHook(void (*hook)()) {
    newGameHook = hook;
}

void InitGame(int16_t phase) {
    if (phase == kInitStartUp) {
        StartUp();
    } else if (phase == kInitNewGame) {
        // Every game of a daily session plays the day's level, not the next
        // draw of the generator.
        if (uint32_t seed = 0; PlatformDailyGameSeed(seed))
            SeedRandom(seed);
        ResetForNewGame();
        if (newGameHook != nullptr)
            newGameHook();
        PortGameNews(GameNews::kStarted);
    }
}

void TitleMenuRedrawDue() {
    menuRedrawDue = true;
}

void TitleMenu() {
    int16_t menuChoice = 1;
    const auto draw = [&menuChoice] {
        ClearPage(kBlack);
        PrintGameText(0, 0, "Plimbo", kTransparent);
        PrintGameText(27, 10, "By:Kelvrin", kTransparent);
        PrintGameText(15, 30, "Classic", kTransparent);
        PrintGameText(15, 40, "One Screen", kTransparent);
        PrintGameText(15, 50, "High Scores", kTransparent);
        PrintGameText(0, 70, "(Esc to Quit)", kTransparent);
        PrintGameText(2, MarkerY(menuChoice), ">", kTransparent);
    };
    menuRedrawDue = false;
    draw();
    // The port's options screen opens over this menu, never another screen.
    PortSetTitleMenu(true);

    const WatchingKeysOnly keysOnly;
    // The marker moves once the key is let go, round from either end.
    auto moveMarker = [&](uint8_t key, int16_t step) {
        WaitKeyReleased(key);
        PrintGameText(2, MarkerY(menuChoice), " ", kBlack);
        menuChoice = Wrap16(menuChoice + step);
        if (menuChoice == 0)
            menuChoice = 3;
        if (menuChoice == 4)
            menuChoice = 1;
        PrintGameText(2, MarkerY(menuChoice), ">", kBlack);
        EmitGameEvent({GameEventKind::kMenuMove, menuChoice});
    };
    for (;;) {
        // Only after the options screen changed how texts look: a menu
        // nobody changed is drawn once, as it always was.
        if (menuRedrawDue) {
            menuRedrawDue = false;
            draw();
        }
        // Each key read as it is looked at: the options screen over this
        // menu may bind another while a wait runs, even the marker's.
        if (KeyDown(PortKey(KeyAction::MenuUp)))
            moveMarker(PortKey(KeyAction::MenuUp), -1);
        if (KeyDown(PortKey(KeyAction::MenuDown)))
            moveMarker(PortKey(KeyAction::MenuDown), 1);
        if (KeyDown(PortKey(KeyAction::Back))) {
            PortSetTitleMenu(false);
            ClearPage(kBlack);
            ShutDown();
        }
        // Enter's release is not awaited: the choice takes effect at once.
        if (KeyDown(PortKey(KeyAction::Snapshot))) {
            PortSetTitleMenu(false);
            game.gameMode = static_cast<GameMode>(menuChoice);
            EmitGameEvent({GameEventKind::kMenuChoice, menuChoice});
            return;
        }
        PlatformWait();
    }
}

void MainLoop() {
    showMenu = 1;
    for (;;) {
        if (showMenu == 1) {
            TitleMenu();
            showMenu = 0;
        }
        if (game.gameMode == kModeHighScores) {
            HighScoresView();
            showMenu = 1;
            continue;
        }
        InitGame(kInitNewGame);
        PlayLoop();
        ReplayPrompt();
    }
}
