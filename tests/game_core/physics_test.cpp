#include "game/physics.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "game/events.h"

namespace {

constexpr int16_t B = kTileBlock;

// Every event while it exists, in order.
class Recorder final : public GameEventListener {
  public:
    Recorder() { AddGameEventListener(*this); }
    ~Recorder() { RemoveGameEventListener(*this); }
    void OnGameEvent(const GameEvent& event) override { events.push_back(event); }
    std::vector<GameEvent> Of(GameEventKind kind) const {
        std::vector<GameEvent> found;
        for (const GameEvent& e : events) {
            if (e.kind == kind)
                found.push_back(e);
        }
        return found;
    }
    std::vector<GameEvent> events;
};

class Physics : public OpenField {
  protected:
    void SetUp() override {
        OpenField::SetUp();
        game.scoreMultiplier = 2;
        game.ballState = kBallRolling;
        StartPlay();
    }
    // The key held for the given number of passes, each with one physics
    // step and no gravity tick, then let go.
    static void HoldJump(int steps) {
        JumpKeyStep(true);
        for (int i = 0; i < steps; ++i) {
            PhysicsStep(true);
            JumpKeyStep(true);
        }
        JumpKeyStep(false);
    }
};

struct JumpCase {
    const char* name;
    int steps;  // physics steps with the key held
    int16_t jumpBoost;
    int16_t charge;  // when let go
    int16_t speed;   // at the next gravity tick, from the ground
};

class Jump : public Physics, public ::testing::WithParamInterface<JumpCase> {};

// From the ground the gravity tick first takes the speed to -2, so a jump
// starts at round(2 + charge / 5) + jumpBoost.
TEST_P(Jump, StartsAtTheNextGravityTickWithItsCharge) {
    const JumpCase& c = GetParam();
    PlaceBall(1, 17);
    game.jumpBoost = c.jumpBoost;
    Recorder recorder;
    HoldJump(c.steps);
    EXPECT_EQ(game.jumpCharge, c.charge);
    EXPECT_EQ(game.jumpPhase, kJumpReleased);
    EXPECT_EQ(game.ballState, kBallRolling);
    EXPECT_TRUE(recorder.Of(GameEventKind::kJumpStarted).empty());

    GravityTick();
    EXPECT_EQ(game.vertSpeed, c.speed);
    EXPECT_EQ(game.ballState, kBallAirborne);
    EXPECT_EQ(game.jumpPhase, kJumpIdle);
    EXPECT_EQ(game.jumpCharge, 0);
    EXPECT_EQ(game.breakCharge, 0);
    const auto started = recorder.Of(GameEventKind::kJumpStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].value, c.charge);
}

INSTANTIATE_TEST_SUITE_P(
    Core, Jump,
    ::testing::Values(JumpCase{"Tap", 0, 0, 0, 2}, JumpCase{"OneStep", 1, 0, 2, 2},
                      JumpCase{"ThreeSteps", 3, 0, 6, 3}, JumpCase{"SixSteps", 6, 0, 12, 4},
                      JumpCase{"TwelveSteps", 12, 0, 24, 7}, JumpCase{"FullCharge", 13, 0, 25, 7},
                      JumpCase{"HeldLonger", 40, 0, 25, 7},
                      JumpCase{"FullWithTwoBoosts", 13, 2, 25, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Physics, NoChargeBeginsWhileAirborneAfterAJump) {
    PlaceBall(1, 10);
    game.ballState = kBallAirborne;
    JumpKeyStep(true);
    EXPECT_EQ(game.jumpPhase, kJumpIdle);
    // Rolling off an edge keeps the rolling state, so there it does begin.
    game.ballState = kBallRolling;
    JumpKeyStep(true);
    EXPECT_EQ(game.jumpPhase, kJumpCharging);
}

TEST_F(Physics, HoldingAgainBeforeTheTickAddsToTheReleasedJump) {
    PlaceBall(1, 17);
    HoldJump(3);
    ASSERT_EQ(game.jumpPhase, kJumpReleased);
    PhysicsStep(true);
    EXPECT_EQ(game.jumpCharge, 8);
}

struct BreakCase {
    const char* name;
    int16_t row, offY;  // of the ball, in column 4
    std::vector<Cell> cells;
    int16_t breakBoost, ghostTime;
    int steps;                // held against the block
    int16_t breakCharge;      // when let go
    std::vector<Cell> after;  // cells to check afterwards
    bool broken;              // a break rather than a jump
};

class Break : public Physics, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(Break, FullBreakChargeBreaksTheCellInFront) {
    const BreakCase& c = GetParam();
    PlaceBall(4, c.row, 0, c.offY);
    Put(c.cells);
    game.breakBoost = c.breakBoost;
    game.ghostTime = c.ghostTime;
    Recorder recorder;
    JumpKeyStep(true);
    for (int i = 0; i < c.steps; ++i) {
        PhysicsStep(true);
        JumpKeyStep(true);
    }
    EXPECT_EQ(game.breakCharge, c.breakCharge);
    JumpKeyStep(false);
    for (const Cell& cell : c.after)
        EXPECT_EQ(game.tileMap.At(cell.col, cell.row), cell.code) << cell.col << "," << cell.row;
    const auto broken = recorder.Of(GameEventKind::kBlockBroken);
    if (c.broken) {
        EXPECT_EQ(game.jumpPhase, kJumpIdle);
        EXPECT_EQ(game.breakCharge, 0);
        EXPECT_EQ(game.jumpCharge, 0);
        ASSERT_EQ(broken.size(), 1u);
        EXPECT_EQ(broken[0].col, 5);
        EXPECT_EQ(broken[0].row, c.row);
    } else {
        EXPECT_NE(game.jumpPhase, kJumpCharging);
        EXPECT_TRUE(broken.empty());
    }
}

// A full jump charge takes 13 steps; the step that completes it already adds
// to the break charge, 1 + breakBoost a step up to 50.
INSTANTIATE_TEST_SUITE_P(
    Core, Break,
    ::testing::Values(
        BreakCase{"FiftySteps", 17, 0, {{5, 17, B}}, 0, 0, 62, 50, {{5, 17, kTileCrumble1}}, true},
        BreakCase{"OneStepShort", 17, 0, {{5, 17, B}}, 0, 0, 61, 49, {{5, 17, B}}, false},
        BreakCase{"TwoBoosts", 17, 0, {{5, 17, B}}, 2, 0, 29, 50, {{5, 17, kTileCrumble1}}, true},
        BreakCase{"TwoBoostsShort", 17, 0, {{5, 17, B}}, 2, 0, 28, 48, {{5, 17, B}}, false},
        // Ghost time is never blocked, so no break charge builds.
        BreakCase{"GhostTime", 17, 0, {{5, 17, B}}, 0, 5, 70, 0, {}, false},
        // Straddling two rows, blocked by the lower one: the upper cell
        // crumbles and the block stays.
        BreakCase{"StraddlingLowerBlock",
                  16,
                  5,
                  {{5, 17, B}},
                  0,
                  0,
                  62,
                  50,
                  {{5, 16, kTileCrumble1}, {5, 17, B}},
                  true},
        // Partly above the map, blocked by row 0: there is no row -1 to break.
        BreakCase{"AboveTheMap", -1, 5, {{5, 0, B}}, 0, 0, 62, 50, {{5, 0, B}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Physics, BrokenBlockCrumblesAwayOverFourAnimationTicks) {
    PlaceBall(4, 17);
    Put({{5, 17, kTileCrumble1}});
    for (int16_t code : {72, 73, 74, 0}) {
        AnimationTick();
        EXPECT_EQ(game.tileMap.At(5, 17), code);
    }
}

struct ScoreCase {
    const char* name;
    int16_t lastCol;  // above 32 the map scrolls
    int16_t row, offX, scoreMultiplier, speedBoost;
    std::vector<Cell> cells;
    int32_t points;  // for one step
};

class Scoring : public Physics, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(Scoring, DistancePointsOfOneStep) {
    const ScoreCase& c = GetParam();
    game.tileMap.Recreate(c.lastCol, 19);
    for (int16_t col = 0; col <= c.lastCol; ++col)
        game.tileMap.Set(col, 18, kTileFloor);
    PlaceBall(4, c.row, c.offX);
    Put(c.cells);
    game.scoreMultiplier = c.scoreMultiplier;
    game.speedBoost = c.speedBoost;
    game.score = 1000;
    PhysicsStep(false);
    EXPECT_EQ(game.score, 1000 + c.points);
}

// While the map scrolls a step is worth (18 - ballRow) x scoreMultiplier,
// whatever the distance and the speed boost; once it stops, (18 - ballRow) x
// (speedBoost + 1) x distance x scoreMultiplier.
INSTANTIATE_TEST_SUITE_P(
    Core, Scoring,
    ::testing::Values(ScoreCase{"ScrollOnTheFloor", 320, 17, 0, 2, 0, {}, 2},
                      ScoreCase{"ScrollHighWithBoosts", 320, 10, 0, 4, 2, {}, 32},
                      ScoreCase{"ScrollBlocked", 320, 17, 0, 2, 0, {{5, 17, B}}, 0},
                      ScoreCase{"RunOutOnTheFloor", 32, 17, 0, 2, 0, {}, 4},
                      ScoreCase{"RunOutHighWithBoosts", 32, 10, 0, 1, 2, {}, 8 * 3 * 4},
                      // One pixel short of the block: a distance of 1.
                      ScoreCase{"RunOutPartway", 32, 17, 9, 2, 0, {{6, 17, B}}, 2},
                      ScoreCase{"RunOutAboveTheMap", 32, -3, 0, 2, 0, {}, 21 * 2 * 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Physics, FallingOntoTheFloorRowEndsTheDoubling) {
    PlaceBall(1, 16, 0, 5);
    game.scoreMultiplier = 8;
    game.vertSpeed = -10;
    PhysicsStep(false);
    EXPECT_EQ(game.ballRow, 17);
    EXPECT_EQ(game.ballOffY, 0);
    EXPECT_EQ(game.scoreMultiplier, 1);
    // Landed: the next step finds no room below.
    game.vertSpeed = -2;
    game.ballState = kBallAirborne;
    PhysicsStep(false);
    EXPECT_EQ(game.vertSpeed, 0);
    EXPECT_EQ(game.ballState, kBallRolling);
}

TEST_F(Physics, GoalIsReachedAtColumnThirtyAndReportedOnce) {
    PlaceBall(29, 17, 8);
    Recorder recorder;
    EXPECT_TRUE(PhysicsStep(false));
    EXPECT_EQ(game.ballCol, kGoalColumn);
    EXPECT_EQ(recorder.Of(GameEventKind::kGoalReached).size(), 1u);
}

TEST_F(Physics, TimeUnitsCountDownTheTimeAndTheGhost) {
    Recorder recorder;
    game.timeLeft = 2;
    game.ghostTime = 2;
    EXPECT_FALSE(TimeUnitTick());
    EXPECT_FALSE(TimeUnitTick());  // timeLeft 0 is still playable
    EXPECT_EQ(game.ghostTime, 0);
    EXPECT_EQ(recorder.Of(GameEventKind::kGhostOff).size(), 1u);
    EXPECT_TRUE(recorder.Of(GameEventKind::kTimeUp).empty());
    EXPECT_TRUE(TimeUnitTick());
    EXPECT_EQ(game.timeLeft, -1);
    EXPECT_EQ(recorder.Of(GameEventKind::kTimeUp).size(), 1u);
    EXPECT_EQ(recorder.Of(GameEventKind::kGhostOff).size(), 1u);
}

TEST_F(Physics, BallFrameRollsRoundAndClimbsInTheAir) {
    game.ballFrame = 6;
    AnimationTick();
    EXPECT_EQ(game.ballFrame, 1);
    game.ballState = kBallAirborne;
    for (int16_t frame : {2, 3, 4, 5, 6, 7, 7}) {
        AnimationTick();
        EXPECT_EQ(game.ballFrame, frame);
    }
}

}  // namespace
