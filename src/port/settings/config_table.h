// Every setting of the player's file but the keys, once: the reader, the
// whole file the game writes, the line-by-line write-back and the options
// screen all go through this table, so a setting added here is read,
// written, kept and offered alike.
#pragma once

#include <span>
#include <string>

#include "port/settings/config.h"

// What the options screen knows of where it is shown.
struct OptionsView {
    bool inPage = false;   // the browser's page, which fits the picture itself
    bool live = false;     // the window takes a new size or fullscreen at once
    std::string boardUrl;  // the board in use; "" none
};

// A setting's row on the options screen.
struct OptionsRow {
    // Its place from the top, from 1; 0: not on the screen. The key
    // bindings, a table of their own, take kOptionsKeysPlace.
    int place = 0;
    const char* title = nullptr;  // "Volume: " and the value as the file writes it
    // The whole line instead, where the value reads otherwise; nullptr: none.
    std::string (*line)(const PortConfig& config, const OptionsView& view) = nullptr;
    // Left (step -1), Right or Enter (+1): sets into to what follows from
    // now, the settings in force; false when the row changes nothing here
    // (to is then left alone). nullptr: never.
    bool (*step)(const PortConfig& now, const OptionsView& view, int step,
                 PortConfig& to) = nullptr;
    // What follows a change at once, given the settings in force after it
    // (the sound, the window); nullptr: nothing.
    void (*then)(const PortConfig& after) = nullptr;
};
constexpr int kOptionsKeysPlace = 10;

struct SettingRow {
    const char* section;  // "window"
    const char* key;      // "scale"
    // The comment lines the whole file gives it, each "# ...\n"; "" none.
    const char* comment;
    // Takes value into the config: "" when taken, else what the value
    // should have been ("a number from 1 to 16") and the config unchanged.
    std::string (*read)(PortConfig& config, const std::string& value);
    // The value as the file writes it.
    std::string (*write)(const PortConfig& config);
    // What a warning says is used instead while write gives "".
    const char* unsetWords;
    // The whole file has no line for it while write gives "" (a size never
    // chosen: the scale decides).
    bool onlyWhenSet = false;
    OptionsRow screen = {};
};

// In the order of the whole file; each section's rows together.
std::span<const SettingRow> SettingRows();

// The values' own forms: yes/no, true/false, on/off, 1/0 for a flag; decimal
// digits within [low, high] for a number. Out is set only when taken.
std::string LowerText(std::string text);
bool ParseFlag(const std::string& value, bool& out);
bool ParseInt(const std::string& value, int low, int high, int& out);
const char* FlagText(bool on);
