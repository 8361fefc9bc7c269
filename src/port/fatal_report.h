// What a player reads when the game cannot go on, in the message box of a
// game started from the desktop: the game's own report, the file or thing
// that is missing or wrong, the game folder in use and one line of what to
// do about it.
#pragma once

#include <string>

// message and detail as the fatal path was given them; folder is the game
// folder in use (the working folder by then).
std::string FatalReportText(const std::string& message, const std::string& detail,
                            const std::string& folder);
