// The keys of the game's actions, by set-1 scan code: the one table that
// play, the title menu, the end screens and the score tables all read. Its
// defaults are the keys the game has always used; the port's configuration
// may bind others before the game starts.
#pragma once

#include <cstdint>

#include "machine/scan_codes.h"

struct GameKeys {
    uint8_t jump;      // play: charge, jump, break
    uint8_t start;     // start play, go on from the end screens and tables, play again
    uint8_t back;      // end a game, leave the replay prompt for the menu, quit from the menu
    uint8_t snapshot;  // the snapshot during play and on the end screens; the menu's choice
    uint8_t menuUp;
    uint8_t menuDown;

    bool operator==(const GameKeys&) const = default;
};

constexpr GameKeys kDefaultGameKeys{kScanUp, kScanSpace, kScanEsc, kScanEnter, kScanUp, kScanDown};

extern GameKeys gameKeys;
