// The rules of play, one step at a time: what the play loop does on each of
// its ticks, without the clocks and keys that drive it. The loop decides when
// a step is due and whether the jump key is held; these change the game
// state and report what happened as game events.
#pragma once

#include <cstdint>

constexpr int16_t kJumpChargeFull = 25;
constexpr int16_t kBreakChargeFull = 50;
constexpr int16_t kFastestFall = -10;
constexpr int16_t kGoalColumn = 30;  // screenWidth / tileWidth - 2
constexpr int16_t kFloorRestRow = 17;

// The start of play: no jump is being charged.
void StartPlay();
// Crumbling blocks advance, and so does the ball's frame (7 a second).
void AnimationTick();
// The speed falls by 2, and a released jump starts from there (10 a second).
void GravityTick();
// One physics step (at most 50 a second): charging while jumpHeld, the fall
// or rise, the move right with its distance points. True when the ball has
// reached the goal; the rest of the step is then left undone.
bool PhysicsStep(bool jumpHeld);
// The jump key after the physics step: start charging, release, or break the
// block in front.
void JumpKeyStep(bool jumpHeld);
// One time unit has passed: the time and the ghost time count down. True when
// the time is up.
bool TimeUnitTick();
