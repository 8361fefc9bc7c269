// Writing the player's settings back into a file the player may have edited
// by hand: only the lines of the settings that changed are touched, every
// other byte (comments, blank lines, order, CRLF, settings and sections this
// version does not know) stays as it was.
#pragma once

#include <string>
#include <vector>

#include "port/settings/config.h"

// One setting as the file writes it: "[section] key = value". An empty
// value means the setting has no line (a window size never chosen).
struct ConfigLine {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const ConfigLine&) const = default;
};

// Every setting of config, in the file's order.
std::vector<ConfigLine> ConfigLines(const PortConfig& config);

// text with each of changes set: the value of the setting's line that counts
// (the last one in its section) replaced in place, inline comment and line
// end kept; a setting without a line appended at the end of its section (or
// in a new section at the end); an empty value removes the line.
std::string EditConfigText(const std::string& text, const std::vector<ConfigLine>& changes);

enum class ConfigSaved {
    kSaved,
    kRefused,  // the file there is not one we could read: left as it is
    kFailed,   // the write itself failed
};

// Writes into the settings file at path the settings that differ between was
// and now (what changed during this run), over whatever the file holds at
// this moment. A missing file is created with every setting of now and its
// comment; a link in its place is followed, so the file it leads to gets the
// change.
// A file that cannot be read or is not a settings file (too large, a folder,
// a pipe) is never written over: kRefused. error says what happened unless
// kSaved.
ConfigSaved SaveConfigChanges(const std::string& path, const PortConfig& was, const PortConfig& now,
                              std::string& error);
