// The level-complete sequence with its bonus panel, and the time-up picture.
#include "game/endscreens.h"

#include <string>

#include "game/artwork.h"
#include "game/events.h"
#include "game/playfield.h"
#include "game/scores.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/export.h"
#include "images/import.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "platform/platform.h"

namespace {

constexpr int16_t kPictureX = 100;
constexpr int16_t kPictureY = 50;

// Half a second on software timer 2, which ticks ten times a second.
void PauseHalfSecond() {
    ResetTimerCount(2);
    while (TimerCount(2) < 5)
        PlatformWait();
}

// A number with its sign position: a blank, or "-" when negative.
std::string Signed(int32_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

void PanelText(int16_t x, int16_t y, const std::string& text) {
    PrintText(x, y, text, colourTable[2], 0);
}

// Each label's colon ends at x = 165, so the numbers line up after it.
constexpr int16_t kHeightX = 109, kHeightY = 75;
constexpr int16_t kTimeX = 125, kTimeY = 95;
constexpr int16_t kBonusX = 117, kBonusY = 105;
constexpr int16_t kTotalX = 117, kTotalY = 125;
constexpr int16_t kScoreX = 117, kScoreY = 135;

}  // namespace

void WaitForSpace() {
    const auto keyEnter = static_cast<uint8_t>(game.keyEnter);
    for (;;) {
        if (KeyDown(keyEnter)) {
            WaitKeyReleased(keyEnter);
            std::string name = "snapshot";
            SaveSnapshot(name);
        }
        if (KeyDown(kKeySpace)) {
            WaitKeyReleased(kKeySpace);
            return;
        }
        PlatformWait();
    }
}

void ShowLevelComplete() {
    GameState& g = game;

    // The final position; everything after goes straight onto this page.
    SetActivePage(g.drawPage);
    DrawPlayfield();
    ShowPage(g.drawPage);
    std::string picture = "./graphics/lcomp.bmp";
    LoadImage(picture, kPictureX, kPictureY);
    WaitForSpace();

    DrawBox(75, 50, 245, 150, colourTable[0]);
    DrawBox(76, 51, 244, 149, colourTable[1]);
    FillBox(77, 52, 243, 148, 0);
    PanelText(88, 55, "Completion Bonuses");

    // Bonus values are 16-bit, as they always were; they are widened with
    // their sign only when added to the score.
    auto height = static_cast<int16_t>((17 - g.ballRow) * 100);
    PauseHalfSecond();
    if (height >= 2000) {
        PanelText(kHeightX, kHeightY, "Height:" + Signed(height) + " x4");
        height = static_cast<int16_t>(height * 4);
    } else if (height >= 1500) {
        PanelText(kHeightX, kHeightY, "Height:" + Signed(height) + " x3");
        height = static_cast<int16_t>(height * 3);
    } else if (height >= 1000) {
        PanelText(kHeightX, kHeightY, "Height:" + Signed(height) + " x2");
        height = static_cast<int16_t>(height * 2);
    } else {
        PanelText(kHeightX, kHeightY, "Height:" + Signed(height));
    }
    PauseHalfSecond();

    PanelText(kTimeX, kTimeY, "Time:" + Signed(g.timeLeft));
    PanelText(kBonusX, kBonusY, "Bonus: 0");
    PauseHalfSecond();

    int16_t bonus = 0;
    while (g.timeLeft > 0) {
        g.timeLeft = static_cast<int16_t>(g.timeLeft - 1);
        bonus = static_cast<int16_t>(bonus + 5);
        // The trailing blank wipes the last digit of a longer number before.
        PanelText(kTimeX, kTimeY, "Time:" + Signed(g.timeLeft) + " ");
        PanelText(kBonusX, kBonusY, "Bonus:" + Signed(bonus));
        EmitGameEvent({GameEventKind::kBonusTick, bonus});
        ResetBaseTicks();
        while (BaseTicks() < 2)
            PlatformWait();
    }
    PauseHalfSecond();

    PanelText(kTotalX, kTotalY, "Total:" + Signed(static_cast<int16_t>(height + bonus)));
    PauseHalfSecond();

    g.score = static_cast<int32_t>(static_cast<uint32_t>(g.score) +
                                   static_cast<uint32_t>(static_cast<int32_t>(height)) +
                                   static_cast<uint32_t>(static_cast<int32_t>(bonus)));
    PanelText(kScoreX, kScoreY, "Score:" + Signed(g.score));
    WaitForSpace();

    RecordHighScore(g.gameMode, g.score);
}

void ShowTimeUp() {
    // Over the last frame, on the page last shown, which is the active one.
    std::string picture = "./graphics/timeup.bmp";
    LoadImage(picture, kPictureX, kPictureY);
    WaitForSpace();
}
