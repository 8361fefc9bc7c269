// The level-complete sequence with its bonus panel, and the time-up picture.
#include "game/endscreens.h"

#include <string>

#include "game/artwork.h"
#include "game/bonus.h"
#include "game/events.h"
#include "game/playfield.h"
#include "game/scores.h"
#include "game/state.h"
#include "game/waits.h"
#include "graphics/draw.h"
#include "graphics/video.h"
#include "images/import.h"
#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"

namespace {

constexpr int16_t kPictureX = 100;
constexpr int16_t kPictureY = 50;

// Half a second on the gravity timer, which ticks ten times a second.
void PauseHalfSecond() {
    ResetTimerCount(kGravityTimer);
    while (TimerCount(kGravityTimer) < 5)
        PlatformWait();
}

// A number with its sign position: a blank, or "-" when negative.
std::string Signed(int32_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

void PanelText(int16_t x, int16_t y, const std::string& text) {
    PrintGameText(x, y, text, 0);
}

// Each label's colon ends at x = 165, so the numbers line up after it.
constexpr int16_t kHeightX = 109, kHeightY = 75;
constexpr int16_t kTimeX = 125, kTimeY = 95;
constexpr int16_t kBonusX = 117, kBonusY = 105;
constexpr int16_t kTotalX = 117, kTotalY = 125;
constexpr int16_t kScoreX = 117, kScoreY = 135;

}  // namespace

void ShowLevelComplete() {
    GameState& g = game;

    // From here on the game is won: leaving the program on these screens
    // still records the score the panel is about to work out.
    HoldWonScore(g.gameMode, ScoreWithBonuses());

    // The final position; everything after goes straight onto this page.
    SetActivePage(g.drawPage);
    DrawPlayfield();
    ShowPage(g.drawPage);
    std::string picture = "./graphics/lcomp.bmp";
    LoadImage(picture, kPictureX, kPictureY);
    WaitForSpaceSavingSnapshots();

    DrawBox(75, 50, 245, 150, colourTable[0]);
    DrawBox(76, 51, 244, 149, colourTable[1]);
    FillBox(77, 52, 243, 148, 0);
    PanelText(88, 55, "Completion Bonuses");

    // Bonus values are 16-bit, as they always were; they are widened with
    // their sign only when added to the score.
    const HeightBonus height = HeightBonusAt(g.ballRow);
    PauseHalfSecond();
    std::string heightLine = "Height:" + Signed(height.height);
    if (height.factor > 1)
        heightLine += " x" + std::to_string(height.factor);
    PanelText(kHeightX, kHeightY, heightLine);
    PauseHalfSecond();

    PanelText(kTimeX, kTimeY, "Time:" + Signed(g.timeLeft));
    PanelText(kBonusX, kBonusY, "Bonus: 0");
    PauseHalfSecond();

    int16_t bonus = 0;
    while (g.timeLeft > 0) {
        g.timeLeft = Wrap16(g.timeLeft - 1);
        bonus = Wrap16(bonus + kTimeBonusPerUnit);
        // The trailing blank wipes the last digit of a longer number before.
        PanelText(kTimeX, kTimeY, "Time:" + Signed(g.timeLeft) + " ");
        PanelText(kBonusX, kBonusY, "Bonus:" + Signed(bonus));
        EmitGameEvent({GameEventKind::kBonusTick, bonus});
        ResetBaseTicks();
        while (BaseTicks() < 2)
            PlatformWait();
    }
    PauseHalfSecond();

    PanelText(kTotalX, kTotalY, "Total:" + Signed(Wrap16(height.bonus + bonus)));
    PauseHalfSecond();

    AddScore(height.bonus);
    AddScore(bonus);
    PanelText(kScoreX, kScoreY, "Score:" + Signed(g.score));
    WaitForSpaceSavingSnapshots();

    RecordHighScore(g.gameMode, g.score);
}

void ShowTimeUp() {
    // Over the last frame, on the page last shown, which is the active one.
    std::string picture = "./graphics/timeup.bmp";
    LoadImage(picture, kPictureX, kPictureY);
    WaitForSpaceSavingSnapshots();
}
