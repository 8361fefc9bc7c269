// The player's own settings for this port: window, sound, the options over
// the picture and the keys, in $XDG_CONFIG_HOME/plimbo/plimbo.ini. The game's
// data/settings.ini stays what it always was; nothing here changes the rules.
//
// The file is an INI file:
//
//   [window]  scale = 1..16, size = WIDTHxHEIGHT, fullscreen, view = play|full,
//             vsync
//   [sound]   enabled, volume = 0..100
//   [game]    pause_on_focus_loss, text = original|clean, wait_hint, how_to_play,
//             keep_replays, board = the address of a score board (empty:
//             none, the default; nothing is sent anywhere unless it is set),
//             board_name = the name last typed in a table (kept by the game)
//   [keys]    jump, start, back, snapshot, menu_up, menu_down, pause, mute,
//             screenshot = a key name (Up, Space, P, F12, ...)
//
// Yes/no values take yes/no, true/false, on/off or 1/0. A line that cannot be
// used is reported with the file, the line and the value used instead, and
// the rest of the file still counts: a typing mistake never stops the game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a key can be bound to. Each action belongs to the screens where it
// does something; two actions of one screen cannot share a key.
enum class KeyAction : uint8_t {
    Jump,        // play
    Start,       // start frame, end screens, score tables, replay prompt
    Back,        // everywhere: end a game, back to the menu, quit
    Snapshot,    // the BMP snapshot; also the menu's choice
    MenuUp,      // menu
    MenuDown,    // menu
    Pause,       // play
    Mute,        // everywhere
    Screenshot,  // everywhere: the PNG of the window's picture
};
constexpr size_t kKeyActionCount = 9;

using KeyBindings = std::array<uint8_t, kKeyActionCount>;  // set-1 scan codes

// The keys the game has always used, plus P, M and F12 for what it adds.
KeyBindings DefaultKeyBindings();

struct PortConfig {
    int scale = 3;        // window size in multiples of 320 x 240
    int windowWidth = 0;  // a size the player chose; 0 x 0: from scale
    int windowHeight = 0;
    bool fullscreen = false;
    bool viewFull = false;  // the whole page, not the 320 x 240 play area
    bool vsync = true;
    bool sound = true;
    int volume = 70;  // 0..100
    bool pauseOnFocusLoss = true;
    bool textClean = false;   // texts in the 8 x 8 set, so lines do not overlap
    bool waitHint = true;     // "Space to continue" after 5 s on a waiting screen
    bool howToPlay = false;   // the jump key's hint in the next games, as for a new player
    bool keepReplays = true;  // keep the recording of each game that enters a table
    std::string board;        // http(s) address of a score board; "": none
    std::string boardName;    // the name last typed, for a board's run that entered no table
    KeyBindings keys = DefaultKeyBindings();

    bool operator==(const PortConfig&) const = default;
};

// Reads the text of a configuration file named fileName (for the warnings).
// Every line that cannot be used adds one warning "FILE:LINE: what; using
// WHAT INSTEAD" and leaves that setting as it was.
PortConfig ParseConfig(const std::string& text, const std::string& fileName,
                       std::vector<std::string>& warnings);

// The whole file for config, with a comment on each setting. ParseConfig of
// it gives config back.
std::string FormatConfig(const PortConfig& config);

// $XDG_CONFIG_HOME/plimbo/plimbo.ini, or ~/.config/plimbo/plimbo.ini; "" when
// neither variable gives a folder.
std::string ConfigPath();

// Reads path into config (a missing file leaves the defaults, silently; a
// file that cannot be read adds a warning).
void LoadConfig(const std::string& path, PortConfig& config, std::vector<std::string>& warnings);
// A warning of LoadConfig's as a player reads it over the picture, in the
// two lines of 39 columns under the play area: "plimbo.ini line 5: ..."
// for "/home/a/.config/plimbo/plimbo.ini:5: ...". A bad value keeps the
// first line with the setting and the value (shortened in its middle when
// long), and what it should have been and what is used instead the second.
std::string WarningOnScreen(const std::string& warning, const std::string& path);

// Replaces path with config, creating its folder; false with a message.
bool SaveConfig(const std::string& path, const PortConfig& config, std::string& error);

// Key names as the file writes them ("Up", "Space", "P", "F12"), any case
// when read; false / nullptr for codes and names without one.
bool KeyCodeOfName(const std::string& name, uint8_t& code);
const char* KeyNameOfCode(uint8_t code);
const char* KeyActionName(KeyAction action);   // the [keys] setting's name
const char* KeyActionTitle(KeyAction action);  // what a player reads ("Menu up")

// "" when name is one a player can type in a table (one to eight letters,
// the first a capital, the others small), else why not.
std::string BoardNameProblem(const std::string& name);

// Whether two actions are ever live on the same screen.
bool ActionsShareScreen(KeyAction a, KeyAction b);
