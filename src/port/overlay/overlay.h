// What the port shows over the game's picture: "Paused", the hint on screens
// that wait for Space, how to jump for a new player, and a short message (where a screenshot went).
// Drawn into the copy of the picture that is presented or saved, never into the game's video
// memory, so the game's own pages stay exactly as it drew them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OverlayState {
    bool paused = false;
    bool waitHint = false;
    std::string hintKey = "Space";  // the key the hint names
    bool howToPlay = false;         // how to jump, until the first jump
    std::string jumpKey = "Up";     // the key that line names
    std::string message;
    uint64_t messageUntil = 0;  // platform clock; the message shows until then
    std::string board;          // the score board's answer ("Board: #12"); "": none
    std::string marker;         // in a top corner while set ("Replay")
    bool markerRight = false;   // the top right one: the screen's titles are at the left
    std::string daily;          // "Daily challenge 2027-01-01" while a daily game is played
    // On the title menu: its keys, one entry each ("Up jump"), in one line
    // along the bottom, and a line above it for a first start ("": none).
    std::vector<std::string> menuKeys;
    std::string menuHint;
    // A screen of the port's own over the whole picture (the options): one
    // line a row, the marked one with ">" before it.
    std::vector<std::string> panel;
    int panelMarked = -1;
};

// Draws state over a width x height picture of 0xAARRGGBB pixels at clock
// time now, with font8x8 (256 glyphs of 8 rows, top bit leftmost; nullptr:
// nothing is drawn). Returns whether anything was drawn.
bool DrawOverlay(uint32_t* pixels, int width, int height, const OverlayState& state, uint64_t now,
                 const uint8_t* font8x8);

// text in at most maxLines lines of at most columns characters: broken after
// blanks and slashes (a path breaks between its folders), at each line feed,
// and a part too long for its lines shortened in its middle ("..."), so both
// its start and its end stay readable. Never more lines than maxLines.
std::vector<std::string> FitLines(const std::string& text, size_t columns, size_t maxLines);

// The entries in one line of at most columns characters: " | " between
// them where that fits, else "|" (the font has no middle dot); two lines,
// broken between entries, when even that is too long.
std::vector<std::string> KeysLines(const std::vector<std::string>& entries, size_t columns);

// Text at (x, y), each glyph pixel scale x scale, on a dark box with a
// margin of two pixels; clipped to the picture.
void DrawOverlayText(uint32_t* pixels, int width, int height, int x, int y, const std::string& text,
                     int scale, const uint8_t* font8x8);
