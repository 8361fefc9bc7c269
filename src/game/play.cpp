// The play loop: ticks in, one physics step per pass, one frame per change.
#include "game/play.h"

#include <cmath>
#include <string>

#include "game/endscreens.h"
#include "game/level.h"
#include "game/movement.h"
#include "game/playfield.h"
#include "game/state.h"
#include "graphics/video.h"
#include "images/export.h"
#include "input/keyboard.h"
#include "input/timer.h"
#include "platform/platform.h"

PlayCounters playCounters;

namespace {

bool drawEveryPass = false;

constexpr int16_t kJumpChargeFull = 25;
constexpr int16_t kBreakChargeFull = 50;
constexpr int16_t kFastestFall = -10;
constexpr int16_t kGoalColumn = 30;  // screenWidth / tileWidth - 2
constexpr int16_t kVisibleColumns = 32;
constexpr int16_t kFloorRestRow = 17;
constexpr int32_t kTimeUnit = 1000;  // fine-clock units per time unit

// The game's arithmetic is 16-bit and wraps; these keep every intermediate
// result in that width, the way the original machine computed it.
int16_t Mul16(int32_t a, int32_t b) {
    return static_cast<int16_t>(a * b);
}
int16_t Sub16(int32_t a, int32_t b) {
    return static_cast<int16_t>(a - b);
}
int16_t Add16(int32_t a, int32_t b) {
    return static_cast<int16_t>(a + b);
}

// Adds 16-bit points to the 32-bit score, widened with their sign.
void AddScore(int16_t points) {
    game.score = static_cast<int32_t>(static_cast<uint32_t>(game.score) +
                                      static_cast<uint32_t>(static_cast<int32_t>(points)));
}

void Snapshot() {
    std::string name = "snapshot";
    SaveSnapshot(name);
}

// Everything DrawPlayfield reads. A pass whose state equals that of the frame
// on display would draw the same picture again, so it draws nothing.
struct FrameKey {
    int16_t levelNumber, lives, prizeCount, timeLeft;
    int32_t score;
    int16_t ballCol, ballRow, ballOffX, ballOffY, ballFrame;
    int16_t jumpCharge, breakCharge, scoreMultiplier, ghostTime, scrollCol, scrollOffX;
    int16_t mapLastCol, mapLastRow;
    uint32_t mapVersion;

    bool operator==(const FrameKey&) const = default;
};

FrameKey CurrentFrameKey() {
    const GameState& g = game;
    return FrameKey{g.levelNumber,     g.lives,           g.prizeCount,     g.timeLeft,
                    g.score,           g.ballCol,         g.ballRow,        g.ballOffX,
                    g.ballOffY,        g.ballFrame,       g.jumpCharge,     g.breakCharge,
                    g.scoreMultiplier, g.ghostTime,       g.scrollCol,      g.scrollOffX,
                    g.tileMap.lastCol, g.tileMap.lastRow, g.tileMap.version};
}

// Animation tick: crumbling blocks advance, and so does the ball's frame.
void AnimationTick() {
    AnimateTiles();
    if (game.ballState == 1) {
        game.ballFrame = Add16(game.ballFrame, 1);
        if (game.ballFrame > 6)
            game.ballFrame = 1;
    } else if (game.ballState == 2) {
        if (game.ballFrame < 7)
            game.ballFrame = Add16(game.ballFrame, 1);
    }
    ResetTimerCount(1);
    ++playCounters.animationTicks;
}

// Gravity tick: the speed falls by 2, and a released jump starts from there.
void GravityTick(int16_t& jumpPhase) {
    game.vertSpeed = Sub16(game.vertSpeed, 2);
    if (game.vertSpeed < kFastestFall)
        game.vertSpeed = kFastestFall;
    ResetTimerCount(2);
    if (jumpPhase == 2) {
        // Worked out in floating point and rounded half to even, so a fifth
        // of the charge can tip the speed either way exactly as it did.
        const double speed = static_cast<double>(game.vertSpeed) + 4.0 +
                             static_cast<double>(game.jumpCharge) / 5.0 +
                             static_cast<double>(game.jumpBoost);
        game.vertSpeed = static_cast<int16_t>(std::nearbyint(speed));
        game.jumpCharge = 0;
        game.breakCharge = 0;
        game.ballState = 2;
        jumpPhase = 0;
    }
    ++playCounters.gravityTicks;
}

// One physics step. Returns true when the ball has reached the goal.
bool PhysicsStep(int16_t jumpPhase) {
    GameState& g = game;

    // Charging: also while a released jump waits for its gravity tick.
    if (jumpPhase > 0 && KeyDown(static_cast<uint8_t>(g.keyJump))) {
        g.jumpCharge = Add16(g.jumpCharge, 2);
        if (g.jumpCharge > kJumpChargeFull)
            g.jumpCharge = kJumpChargeFull;
        // A probe only: the ball does not move, but it takes the pickups in front.
        const int16_t r = MoveBall(kDirRight);
        if (g.jumpCharge == kJumpChargeFull && r == 0) {
            g.breakCharge = Add16(g.breakCharge, 1 + g.breakBoost);
            if (g.breakCharge > kBreakChargeFull)
                g.breakCharge = kBreakChargeFull;
        }
    }

    if (g.vertSpeed < 0) {
        if (g.vertSpeed < kFastestFall)
            g.vertSpeed = kFastestFall;
        const int16_t d = MoveBall(kDirDown);
        if (d > 0) {
            g.ballOffY = Add16(g.ballOffY, d);
            while (g.ballOffY >= 10) {
                g.ballOffY = Sub16(g.ballOffY, 10);
                g.ballRow = Add16(g.ballRow, 1);
                // Touching the row on the floor ends any doubling.
                if (g.ballRow == kFloorRestRow)
                    g.scoreMultiplier = 1;
            }
        }
        if (d == 0) {
            g.vertSpeed = 0;
            g.ballState = 1;
        }
    } else if (g.vertSpeed > 0) {
        const int16_t d = MoveBall(kDirUp);
        if (d > 0) {
            g.ballOffY = Sub16(g.ballOffY, d);
            while (g.ballOffY < 0) {
                g.ballOffY = Add16(g.ballOffY, 10);
                g.ballRow = Sub16(g.ballRow, 1);
            }
        }
        if (d == 0)
            g.vertSpeed = 0;  // head bump; the state stays
    }

    if (g.scrollCol + kVisibleColumns < g.tileMap.lastCol) {
        // The map scrolls under a ball that keeps its screen column. These
        // points depend neither on the distance nor on the speed boost.
        const int16_t d = MoveBall(kDirRight);
        g.scrollOffX = Add16(g.scrollOffX, d);
        if (d > 0) {
            AddScore(Mul16(Mul16(Sub16(18, g.ballRow), kBaseSpeed - 1), g.scoreMultiplier));
        }
        if (g.scrollOffX >= 10) {
            g.scrollOffX = Sub16(g.scrollOffX, 10);
            g.scrollCol = Add16(g.scrollCol, 1);
            if (g.scrollCol + kVisibleColumns == g.tileMap.lastCol) {
                // The end of the map is in view: the ball takes over the fine
                // scroll so it keeps its place in the map.
                g.ballOffX = Add16(g.ballOffX, g.scrollOffX);
                g.scrollOffX = 0;
            }
        }
    } else {
        const int16_t d = MoveBall(kDirRight);
        g.ballOffX = Add16(g.ballOffX, d);
        if (d > 0) {
            const int16_t speed = Add16(g.speedBoost, kBaseSpeed - 1);
            AddScore(Mul16(Mul16(Mul16(Sub16(18, g.ballRow), speed), d), g.scoreMultiplier));
        }
        if (g.ballOffX >= 10) {
            g.ballOffX = Sub16(g.ballOffX, 10);
            g.ballCol = Add16(g.ballCol, 1);
            if (g.ballCol >= kGoalColumn)
                return true;
        }
    }
    return false;
}

// The jump key, after the physics step: start charging, release, or break.
void JumpKey(int16_t& jumpPhase) {
    GameState& g = game;
    if (KeyDown(static_cast<uint8_t>(g.keyJump))) {
        if (g.ballState != 2 && jumpPhase == 0) {
            jumpPhase = 1;
            g.jumpCharge = 0;
        }
    } else if (jumpPhase == 1) {
        if (g.breakCharge < kBreakChargeFull) {
            jumpPhase = 2;
        } else {
            g.jumpCharge = 0;
            g.breakCharge = 0;
            jumpPhase = 0;
            // The cell in front of the ball's top edge. Above the map (row -1)
            // there is no such cell, and the map drops the write.
            g.tileMap.Set(g.scrollCol + g.ballCol + 1, g.ballRow, kTileCrumble1);
        }
    }
}

}  // namespace

void SetDrawEveryPass(bool every) {
    drawEveryPass = every;
}

void PlayLoop() {
    GameState& g = game;
    const auto keyEnter = static_cast<uint8_t>(g.keyEnter);
    const auto keyEscape = static_cast<uint8_t>(g.keyEscape);

    // The starting position, on the page on display, until Space is held.
    DrawPlayfield();
    FrameKey shown = CurrentFrameKey();
    WaitKeyHeld(kKeySpace);

    int32_t lastMark = FineClock();
    int16_t jumpPhase = 0;

    uint64_t passStart = PlatformNanos();
    uint64_t playNanos = playCounters.playMilliseconds * 1000000;
    for (;;) {
        ++playCounters.passes;
        const uint64_t passNow = PlatformNanos();
        playNanos += passNow - passStart;
        passStart = passNow;
        playCounters.playMilliseconds = playNanos / 1000000;

        if (KeyDown(keyEnter)) {
            WaitKeyReleased(keyEnter);
            Snapshot();
        }

        if (TimerCount(1) >= 1)
            AnimationTick();
        if (TimerCount(2) >= 1)
            GravityTick(jumpPhase);

        if (BaseTicks() >= 2) {
            ++playCounters.physicsSteps;
            if (PhysicsStep(jumpPhase)) {
                ShowLevelComplete();
                g.levelCompleted = 1;
                break;
            }
            ResetBaseTicks();
        }

        JumpKey(jumpPhase);

        // Each time unit starts from the reading taken when the last one was
        // counted, so a late pass is not made up.
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(FineClock()) -
                                                  static_cast<uint32_t>(lastMark));
        if (elapsed >= kTimeUnit) {
            g.timeLeft = Sub16(g.timeLeft, 1);
            lastMark = FineClock();
            if (g.ghostTime > 0)
                g.ghostTime = Sub16(g.ghostTime, 1);
            ++playCounters.timeUnits;
            if (g.timeLeft < 0) {
                ShowTimeUp();
                break;
            }
        }

        const FrameKey now = CurrentFrameKey();
        if (drawEveryPass || !(now == shown)) {
            SetActivePage(g.drawPage);
            DrawPlayfield();
            ShowPage(g.drawPage);
            g.drawPage = Sub16(1, g.drawPage);
            shown = now;
            ++playCounters.framesDrawn;
        }

        if (KeyDown(keyEscape))
            break;
        // The next time unit falls between ticks: have the wait end for it.
        WakeAtFineClock(static_cast<int32_t>(static_cast<uint32_t>(lastMark) + kTimeUnit));
        PlatformWait();
    }

    WaitKeyReleased(keyEscape);
}
