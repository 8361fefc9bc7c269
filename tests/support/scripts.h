// The scripted games many tests play, written once: a fault in a shared
// script shows in every test that plays it, and a change of the game's
// menus is mended in one place.
#pragma once

#include <string>

// From the title menu into a One Screen game, at its start frame.
inline const std::string kOneScreenStart = "wait 100\ntap Down\ntap Enter\nwait 200\n";

// One Screen on the floor level (PLIMBO_TEST_LEVEL=floor) to the goal, past
// the picture to the bonus panel; a table's name entry comes next.
inline const std::string kOneScreenToTheBonus =
    kOneScreenStart + "tap Space\nwait 5000\ntap Space\nwait 4000\n";

// The name entry after it: Space past the bonus, the name typed, Enter.
inline std::string NameTyped(const std::string& name) {
    return "tap Space\nwait 300\ntype " + name + "\ntap Enter\nwait 300\n";
}

// One Screen on the floor level to the goal, "Al" in the table, then quit.
inline const std::string kOneScreenWon = kOneScreenToTheBonus + NameTyped("Al") +
                                         "tap Space\nwait 300\ntap Esc\nwait 300\ntap Esc\n"
                                         "wait 300\n";
