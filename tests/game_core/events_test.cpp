#include "game/events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "game/movement.h"

namespace {

class Events : public OpenField {};

// Pickups are reported with their code and cell, as the move takes them; a
// ghost pickup turns the ghost on only when it was off.
TEST_F(Events, PickupsAndTheGhostAreReportedAsTaken) {
    PlaceBall(5, 10);
    Put({{6, 10, kTileGhost}});
    game.speedBoost = 2;
    struct : GameEventListener {
        void OnGameEvent(const GameEvent& e) override { seen.push_back(e); }
        std::vector<GameEvent> seen;
    } listener;
    AddGameEventListener(listener);
    AddGameEventListener(listener);  // once only
    GameEventCounter counter;
    MoveBall(kDirRight);
    RemoveGameEventListener(listener);
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[0].kind, GameEventKind::kGhostOn);
    EXPECT_EQ(listener.seen[1].kind, GameEventKind::kPickupTaken);
    EXPECT_EQ(listener.seen[1].value, kTileGhost);
    EXPECT_EQ(listener.seen[1].col, 6);
    EXPECT_EQ(listener.seen[1].row, 10);

    // Ghost time runs: the next ghost only fills it up again.
    Put({{8, 10, kTileGhost}});
    PlaceBall(7, 10);
    MoveBall(kDirRight);
    EXPECT_EQ(counter.Count(GameEventKind::kGhostOn), 1u);
    EXPECT_EQ(counter.Count(GameEventKind::kPickupTaken), 2u);
    EXPECT_EQ(listener.seen.size(), 2u);  // removed: it heard nothing more
}

TEST(EventNames, EveryKindHasItsOwnName) {
    std::set<std::string> names;
    for (size_t k = 0; k < kGameEventKinds; ++k)
        names.insert(GameEventName(static_cast<GameEventKind>(k)));
    EXPECT_EQ(names.size(), kGameEventKinds);
    EXPECT_EQ(names.count("unknown"), 0u);
}

}  // namespace
