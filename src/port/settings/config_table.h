// Every setting of the player's file but the keys, once: the reader, the
// whole file the game writes, and the line-by-line write-back all go through
// this table, so a setting added here is read, written and kept alike.
#pragma once

#include <span>
#include <string>

#include "port/settings/config.h"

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
};

// In the order of the whole file; each section's rows together.
std::span<const SettingRow> SettingRows();

// The values' own forms: yes/no, true/false, on/off, 1/0 for a flag; decimal
// digits within [low, high] for a number. Out is set only when taken.
std::string LowerText(std::string text);
bool ParseFlag(const std::string& value, bool& out);
bool ParseInt(const std::string& value, int low, int high, int& out);
const char* FlagText(bool on);
