#include "game/physics.h"

#include <cmath>

#include "game/events.h"
#include "game/level.h"
#include "game/movement.h"
#include "game/state.h"

namespace {

constexpr int16_t kVisibleColumns = 32;

void Fall() {
    GameState& g = game;
    if (g.vertSpeed < kFastestFall)
        g.vertSpeed = kFastestFall;
    const int16_t d = MoveBall(kDirDown);
    if (d > 0) {
        g.ballOffY = Wrap16(g.ballOffY + d);
        while (g.ballOffY >= 10) {
            g.ballOffY = Wrap16(g.ballOffY - 10);
            g.ballRow = Wrap16(g.ballRow + 1);
            // Touching the row on the floor ends any doubling.
            if (g.ballRow == kFloorRestRow)
                g.scoreMultiplier = 1;
        }
    }
    if (d == 0) {
        g.vertSpeed = 0;
        g.ballState = kBallRolling;
    }
}

void Rise() {
    GameState& g = game;
    const int16_t d = MoveBall(kDirUp);
    if (d > 0) {
        g.ballOffY = Wrap16(g.ballOffY - d);
        while (g.ballOffY < 0) {
            g.ballOffY = Wrap16(g.ballOffY + 10);
            g.ballRow = Wrap16(g.ballRow - 1);
        }
    }
    if (d == 0)
        g.vertSpeed = 0;  // head bump; the state stays
}

// While the map scrolls the ball keeps its screen column, and its points
// depend neither on the distance nor on the speed boost.
void ScrollRight() {
    GameState& g = game;
    const int16_t d = MoveBall(kDirRight);
    g.scrollOffX = Wrap16(g.scrollOffX + d);
    if (d > 0)
        AddScore(Wrap16(Wrap16(Wrap16(18 - g.ballRow) * (kBaseSpeed - 1)) * g.scoreMultiplier));
    if (g.scrollOffX >= 10) {
        g.scrollOffX = Wrap16(g.scrollOffX - 10);
        g.scrollCol = Wrap16(g.scrollCol + 1);
        if (g.scrollCol + kVisibleColumns == g.tileMap.lastCol) {
            // The end of the map is in view: the ball takes over the fine
            // scroll so it keeps its place in the map.
            g.ballOffX = Wrap16(g.ballOffX + g.scrollOffX);
            g.scrollOffX = 0;
        }
    }
}

// Once the map stops the ball itself runs out to the goal. True at the goal.
bool RunOutRight() {
    GameState& g = game;
    const int16_t d = MoveBall(kDirRight);
    g.ballOffX = Wrap16(g.ballOffX + d);
    if (d > 0) {
        const int16_t speed = Wrap16(g.speedBoost + kBaseSpeed - 1);
        AddScore(Wrap16(Wrap16(Wrap16(Wrap16(18 - g.ballRow) * speed) * d) * g.scoreMultiplier));
    }
    if (g.ballOffX >= 10) {
        g.ballOffX = Wrap16(g.ballOffX - 10);
        g.ballCol = Wrap16(g.ballCol + 1);
        if (g.ballCol >= kGoalColumn)
            return true;
    }
    return false;
}

}  // namespace

void StartPlay() {
    game.jumpPhase = kJumpIdle;
}

void AnimationTick() {
    GameState& g = game;
    AnimateTiles();
    if (g.ballState == kBallRolling) {
        g.ballFrame = Wrap16(g.ballFrame + 1);
        if (g.ballFrame > 6)
            g.ballFrame = 1;
    } else if (g.ballState == kBallAirborne) {
        if (g.ballFrame < 7)
            g.ballFrame = Wrap16(g.ballFrame + 1);
    }
}

void GravityTick() {
    GameState& g = game;
    g.vertSpeed = Wrap16(g.vertSpeed - 2);
    if (g.vertSpeed < kFastestFall)
        g.vertSpeed = kFastestFall;
    if (g.jumpPhase != kJumpReleased)
        return;
    // Worked out in floating point and rounded half to even, so a fifth of
    // the charge can tip the speed either way exactly as it did.
    const double speed = static_cast<double>(g.vertSpeed) + 4.0 +
                         static_cast<double>(g.jumpCharge) / 5.0 + static_cast<double>(g.jumpBoost);
    g.vertSpeed = static_cast<int16_t>(std::nearbyint(speed));
    const int16_t charge = g.jumpCharge;
    g.jumpCharge = 0;
    g.breakCharge = 0;
    g.ballState = kBallAirborne;
    g.jumpPhase = kJumpIdle;
    EmitGameEvent({GameEventKind::kJumpStarted, charge});
}

bool PhysicsStep(bool jumpHeld) {
    GameState& g = game;

    // Charging: also while a released jump waits for its gravity tick.
    if (g.jumpPhase != kJumpIdle && jumpHeld) {
        g.jumpCharge = Wrap16(g.jumpCharge + 2);
        if (g.jumpCharge > kJumpChargeFull)
            g.jumpCharge = kJumpChargeFull;
        // A probe only: the ball does not move, but it takes the pickups in front.
        const int16_t r = MoveBall(kDirRight);
        if (g.jumpCharge == kJumpChargeFull && r == 0) {
            g.breakCharge = Wrap16(g.breakCharge + 1 + g.breakBoost);
            if (g.breakCharge > kBreakChargeFull)
                g.breakCharge = kBreakChargeFull;
        }
    }

    if (g.vertSpeed < 0) {
        Fall();
    } else if (g.vertSpeed > 0) {
        Rise();
    }

    if (g.scrollCol + kVisibleColumns < g.tileMap.lastCol) {
        ScrollRight();
    } else if (RunOutRight()) {
        EmitGameEvent({GameEventKind::kGoalReached});
        return true;
    }
    return false;
}

void JumpKeyStep(bool jumpHeld) {
    GameState& g = game;
    if (jumpHeld) {
        if (g.ballState != kBallAirborne && g.jumpPhase == kJumpIdle) {
            g.jumpPhase = kJumpCharging;
            g.jumpCharge = 0;
        }
        return;
    }
    if (g.jumpPhase != kJumpCharging)
        return;
    if (g.breakCharge < kBreakChargeFull) {
        g.jumpPhase = kJumpReleased;
        return;
    }
    g.jumpCharge = 0;
    g.breakCharge = 0;
    g.jumpPhase = kJumpIdle;
    // The cell in front of the ball's top edge. Above the map (row -1) there
    // is no such cell: nothing breaks.
    const auto col = Wrap16(g.scrollCol + g.ballCol + 1);
    if (!g.tileMap.Contains(col, g.ballRow))
        return;
    g.tileMap.Set(col, g.ballRow, kTileCrumble1);
    EmitGameEvent({GameEventKind::kBlockBroken, 0, col, g.ballRow});
}

bool TimeUnitTick() {
    GameState& g = game;
    g.timeLeft = Wrap16(g.timeLeft - 1);
    if (g.ghostTime > 0) {
        g.ghostTime = Wrap16(g.ghostTime - 1);
        if (g.ghostTime == 0)
            EmitGameEvent({GameEventKind::kGhostOff});
    }
    if (g.timeLeft >= 0)
        return false;
    EmitGameEvent({GameEventKind::kTimeUp});
    return true;
}
