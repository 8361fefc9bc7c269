// The one contract between the game and the port: what the game hands over
// as it starts, in one record, rather than registering each piece on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/record/record.h"

// A counter of the game's for --stats, reported as a rate per second.
struct GameStat {
    const char* name;
    const uint64_t* counter;
};

struct GameContract {
    // What a quit request does (the window closed, a script's end, a
    // signal): the game's orderly end; it must not return. A screen may put
    // its own in for a while (PlatformSetQuitHandler). nullptr: exit at once.
    void (*quit)() = nullptr;
    // The game's state for a recording to check; nullptr: nothing to check.
    void (*summarise)(GameSummary& summary) = nullptr;
    // Writes the page as shown to a file, for the headless "screenshot FILE"
    // command; nullptr: that command does nothing.
    void (*writeScreenshot)(const std::string& path) = nullptr;
    // The game's own counters for --stats.
    std::vector<GameStat> stats = {};
    // The 8 x 8 glyphs the texts over the picture are drawn with (the
    // game's own set: 256 glyphs of 8 bytes). nullptr: nothing is drawn
    // over the picture.
    const uint8_t* overlayFont = nullptr;
    // Called in the game's flow after the text setting changed (the options
    // screen), so the game's texts take it at once; nullptr: none.
    void (*textChanged)() = nullptr;
};

// Called once by the game as it starts, before its first wait.
void PortStartGame(const GameContract& game);

// What the game's flow tells the port as its games come and go, each as it
// happens: the one call for it, so that whoever follows a game (a
// recording, the score board) hears of it in one place.
enum class GameNews : uint8_t {
    // The new-game reset is done and the level built: a recording notes
    // where, so a file kept for that game is shown to a watcher from there,
    // and a board in use is asked for the game's session.
    kStarted,
    // The name of a completed game was typed for a table, and the game is
    // about to be stored there: a recording that keeps the game's own file
    // begins it now, before the table on disk has the entry.
    kEntersTable,
    // A game ended with its bonus and its high-score table is about to be
    // shown (whatever place, if any, it took there): a recording keeps or
    // sends it from here.
    kCompleted,
};
void PortGameNews(GameNews news);
