// Files named on the command line are the ones the player means: each is
// named from the folder the program was started in, before anything
// changes folder (the per-user game folder, a playback's scratch folder).
#pragma once

#include "port/settings/options.h"

// Makes every path option absolute against the current folder. A new path
// option is added to the list in option_paths.cpp.
void ResolvePathOptions(PlatformOptions& options);

// The name as the command line gave it, for messages (the player, or a
// program running the game, knows the file by that name); path itself when
// it was no resolved option.
const std::string& GivenName(const std::string& path);
