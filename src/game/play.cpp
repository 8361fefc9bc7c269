// The play loop: ticks in, one physics step per pass, one frame per change.
#include "game/play.h"

#include "game/endscreens.h"
#include "game/keys.h"
#include "game/physics.h"
#include "game/playfield.h"
#include "game/state.h"
#include "game/waits.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/services.h"
#include "input/timer.h"
#include "machine/platform.h"
#include "port/port.h"

PlayCounters playCounters;

namespace {

bool drawEveryPass = false;

constexpr int32_t kTimeUnit = 1000;  // fine-clock units per time unit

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

}  // namespace

void SetDrawEveryPass(bool every) {
    drawEveryPass = every;
}

void PlayLoop() {
    GameState& g = game;
    const GameKeys keys = BoundKeys();

    // The starting position, on the page on display, until Space is held.
    DrawPlayfield();
    FrameKey shown = CurrentFrameKey();
    {
        const WaitingForStart waiting;
        WaitKeyHeld(keys.start);
    }
    PortTakeFocusLoss();  // a loss before play began is no reason to pause

    int32_t lastMark = FineClock();
    StartPlay();
    // Until the loop ends, however it ends.
    struct Playing {
        Playing() { PortSetPlaying(true); }
        ~Playing() { PortSetPlaying(false); }
        Playing(const Playing&) = delete;
        Playing& operator=(const Playing&) = delete;
    } const playing;
    const auto jumpHeld = [&] { return KeyDown(keys.jump) != 0; };

    uint64_t passStart = PlatformNanos();
    uint64_t playNanos = playCounters.playMilliseconds * 1000000;
    for (;;) {
        ++playCounters.passes;
        const uint64_t passNow = PlatformNanos();
        playNanos += passNow - passStart;
        passStart = passNow;
        playCounters.playMilliseconds = playNanos / 1000000;

        if (KeyDown(keys.snapshot)) {
            PaintOwedFrames();
            WaitKeyReleased(keys.snapshot);
            SaveGameSnapshot();
        }
        if (KeyDown(keys.pause) || PortTakeFocusLoss()) {
            PaintOwedFrames();
            PauseUntilResumed();
        }

        if (TimerCount(kAnimationTimer) >= 1) {
            AnimationTick();
            ResetTimerCount(kAnimationTimer);
            ++playCounters.animationTicks;
        }
        if (TimerCount(kGravityTimer) >= 1) {
            GravityTick();
            ResetTimerCount(kGravityTimer);
            ++playCounters.gravityTicks;
        }

        if (BaseTicks() >= 2) {
            ++playCounters.physicsSteps;
            if (PhysicsStep(jumpHeld())) {
                PaintOwedFrames();
                ShowLevelComplete();
                g.levelCompleted = 1;
                break;
            }
            ResetBaseTicks();
        }

        JumpKeyStep(jumpHeld());

        // Each time unit starts from the reading taken when the last one was
        // counted, so a late pass is not made up.
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(FineClock()) -
                                                  static_cast<uint32_t>(lastMark));
        if (elapsed >= kTimeUnit) {
            lastMark = FineClock();
            ++playCounters.timeUnits;
            if (TimeUnitTick()) {
                PaintOwedFrames();
                ShowTimeUp();
                break;
            }
        }

        const FrameKey now = CurrentFrameKey();
        if (drawEveryPass || !(now == shown)) {
            SetActivePage(g.drawPage);
            DrawPlayfieldWhenSeen();
            ShowPage(g.drawPage);
            g.drawPage = Wrap16(1 - g.drawPage);
            shown = now;
            ++playCounters.framesDrawn;
        }

        if (KeyDown(keys.back))
            break;
        // The next time unit falls between ticks: have the wait end for it.
        WakeAtFineClock(static_cast<int32_t>(static_cast<uint32_t>(lastMark) + kTimeUnit));
        // Between physics steps a tick without a timer's count changes
        // nothing this loop reads: the wait may sleep through it.
        WakeAtBaseTicks(2);
        PlatformWait();
    }

    PaintOwedFrames();
    WaitKeyReleased(keys.back);
}
