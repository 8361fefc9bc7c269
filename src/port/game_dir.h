// Choosing the folder the game works in.
//
// The game reads "./graphics/" and "./data/" relative to its working folder
// and writes its scores and snapshots there. Started in a game folder (the
// repository, an unpacked copy) it stays there. Otherwise it works in a
// per-user folder, created on first run with the default data files copied
// in and the installed artwork used in place, so every user keeps their own
// scores and nothing is written into the installed files.
#pragma once

#include <string>

// The folder holding the installed "graphics/" and "data/" (the defaults),
// found beside the program (../share/plimbo) or at the configured prefix;
// "" when neither has them.
std::string InstalledGameFiles();

// The per-user game folder: $XDG_DATA_HOME/plimbo, or ~/.local/share/plimbo;
// "" when neither variable gives one.
std::string UserGameDir();

// Whether dir is a game folder: it has both "graphics/" and "data/", or one
// of the game's own files in either ("data/settings.ini", "data/scores.dat",
// "graphics/palette.bmp"). A copy with a part missing is still a game folder,
// so the game reports the missing part instead of quietly playing elsewhere.
bool IsGameFolder(const std::string& dir);

// Makes sure dir is a game folder: creates it when missing, links the
// installed artwork as "graphics" when it has none (or only a link that leads
// nowhere), and copies the default "settings.ini" and "scores.dat" into
// "data/" when they are missing (an existing file is never overwritten).
// False with a message on failure.
bool PrepareGameDir(const std::string& dir, const std::string& installed, std::string& error);

// Enters the game folder: explicitDir when given (--dir), the working folder
// when it is a game folder or when there is no installed copy to fill another
// from (the game then reports what is missing), the per-user folder
// otherwise. False with a message when no usable folder can be made.
// madeUserFolder: the per-user folder did not exist before, so this is a
// player's first run (a --dir folder never counts: it was chosen, not new).
bool EnterGameDir(const std::string& explicitDir, bool& madeUserFolder, std::string& error);

// Whether nobody has played in the game folder dir yet: it keeps no scores
// of its own ("data/scores.dat" is missing, or still the table the game
// ships with, as in the repository or a fresh copy of the installed files).
bool KeepsNoScores(const std::string& dir);
