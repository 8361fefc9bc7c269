// The keys of the game's actions, by set-1 scan code, as the player bound
// them. The one table of bindings is the port's settings (their defaults
// are the keys the game has always used): the game reads it there at each
// look rather than keeping a copy, so a key the options screen changes is
// the key every screen reads from then on.
#pragma once

#include <cstdint>

struct GameKeys {
    uint8_t jump;      // play: charge, jump, break
    uint8_t start;     // start play, go on from the end screens and tables, play again
    uint8_t back;      // end a game, leave the replay prompt for the menu, quit from the menu
    uint8_t snapshot;  // the snapshot during play and on the end screens; the menu's choice
    uint8_t menuUp;
    uint8_t menuDown;
    uint8_t pause;  // play: pause and carry on

    bool operator==(const GameKeys&) const = default;
};

// The keys bound now. Only the title menu's options screen changes them, so
// any other screen may take them once as it begins; the title menu reads
// them again at each look.
GameKeys BoundKeys();
