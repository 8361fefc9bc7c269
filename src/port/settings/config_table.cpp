/*
 * Turns setting text into PortConfig fields and back through one constant table of rows, and gives
 * the options screen its lines and actions from the same rows. A row's read function checks the
 * text with the small parsers here and returns "" or the wording of what was expected; its write
 * function gives the text that the file write-back compares and stores. On the screen, step works
 * out the new settings from those in force, and then passes the change on to the window, the sound
 * or the board. The rows stand in file order, while place alone decides the order on the screen,
 * so the two can differ.
 */
#include "port/settings/config_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "machine/backend.h"
#include "port/board_client/board.h"
#include "port/sound/sound.h"

namespace {

// ParseFlag leaves target alone when it refuses the text, which keeps the promise that a failed
// read changes nothing.
std::string Flag(bool& target, const std::string& value) {
    return ParseFlag(value, target) ? "" : "yes or no";
}

// Both limits are included, and the message is built from the same low and high that were tested,
// so the two cannot drift apart.
std::string Number(int& target, const std::string& value, int low, int high) {
    return ParseInt(value, low, high, target)
               ? ""
               : "a number from " + std::to_string(low) + " to " + std::to_string(high);
}

// For settings stored as a bool but written as one of two words. Both words must be given in lower
// case, because the value is lowered before it is compared: "FULL" matches "full", but a whenTrue
// of "Full" would never match.
std::string Choice(bool& target, const std::string& value, const char* whenTrue,
                   const char* whenFalse) {
    const std::string v = LowerText(value);
    if (v != whenTrue && v != whenFalse)
        return std::string(whenFalse) + " or " + whenTrue;
    // By now v is one of the two words, so not being whenTrue means whenFalse.
    target = v == whenTrue;
    return "";
}

std::string Size(PortConfig& c, const std::string& value) {
    // Lowering lets "640X480" split like "640x480". It keeps the length, so the position found
    // also holds in value itself.
    const size_t x = LowerText(value).find('x');
    // Both halves go into locals first: with "640x100" the width passes and the height fails, and
    // the config must not be left with half a size. "640x" fails too, as its second half is empty
    // and ParseInt refuses that.
    int w = 0;
    int h = 0;
    if (x == std::string::npos || !ParseInt(value.substr(0, x), 320, 16384, w) ||
        !ParseInt(value.substr(x + 1), 240, 16384, h))
        return "WIDTHxHEIGHT of at least 320x240";
    c.windowWidth = w;
    c.windowHeight = h;
    return "";
}

std::string Board(PortConfig& c, const std::string& value) {
    // Empty is a valid choice here, meaning no board, so it is taken before the address check.
    if (value.empty()) {
        c.board.clear();
        return "";
    }
    if (const std::string problem = BoardUrlProblem(value); !problem.empty())
        return "a board's address (" + problem + ")";
    c.board = value;
    return "";
}

std::string BoardName(PortConfig& c, const std::string& value) {
    // BoardNameProblem counts an empty name as a problem, yet here it stands for no name typed so
    // far, so it has to be let through first. The name is stored with its capitals as given.
    if (!value.empty() && !BoardNameProblem(value).empty())
        return "a name as the tables take it (" + BoardNameProblem(value) + ")";
    c.boardName = value;
    return "";
}

// The options screen's changes: each from the settings in force.
bool Turn(bool PortConfig::*field, const PortConfig& now, PortConfig& to) {
    // Reads from now and writes to to, so the result doesn't depend on what to held in this field
    // before; its other fields stay as they are.
    to.*field = !(now.*field);
    return true;
}

std::string Later(const OptionsView& view) {
    return view.live ? "" : " (next start)";
}

// The window takes a new size or fullscreen at once where it can.
void FollowWindow(const PortConfig& after) {
    // A backend may have no such hook; the change then stays in the settings without a call.
    if (auto follow = ActiveBackend().windowChanged; follow != nullptr)
        follow(after.fullscreen, after.scale);
}

// clang-format off
constexpr std::array kRows{
    SettingRow{"window", "scale", "# starting size in multiples of 320 x 240, unless size is set\n",
        [](PortConfig& c, const std::string& v) { return Number(c.scale, v, 1, 16); },
        [](const PortConfig& c) { return std::to_string(c.scale); }, "", false,
        {4, nullptr,
         [](const PortConfig& c, const OptionsView& v) {
             return v.inPage ? std::string("Size: the page's own fit")
                             : "Window scale: " + std::to_string(c.scale) + Later(v);
         },
         [](const PortConfig& now, const OptionsView& v, int step, PortConfig& to) {
             if (v.inPage)
                 return false;
             // Stepping past either end stays there: at 16, Right gives 16 again and still counts
             // as a change.
             to.scale = std::clamp(now.scale + step, 1, 16);
             // A chosen size would override the scale, so it is dropped. With 1280x960 set and
             // scale 2, Right gives scale 3 and no size; the size row then writes "", which makes
             // the write-back remove its line.
             to.windowWidth = to.windowHeight = 0;
             return true;
         }, FollowWindow}},
    SettingRow{"window", "size", "", Size,
        [](const PortConfig& c) {
            // The width alone tells whether a size was chosen: Size sets both numbers together,
            // with a width of at least 320, and the scale step zeroes both.
            return c.windowWidth > 0
                       ? std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight)
                       : std::string();
        }, "the scale", true},
    SettingRow{"window", "fullscreen", "",
        [](PortConfig& c, const std::string& v) { return Flag(c.fullscreen, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.fullscreen)); }, "", false,
        {5, nullptr,
         [](const PortConfig& c, const OptionsView& v) {
             return "Fullscreen: " + std::string(FlagText(c.fullscreen)) + Later(v);
         },
         [](const PortConfig& now, const OptionsView&, int, PortConfig& to) {
             return Turn(&PortConfig::fullscreen, now, to);
         }, FollowWindow}},
    SettingRow{"window", "view", "# play: the 320 x 240 play area; full: the whole page\n",
        [](PortConfig& c, const std::string& v) { return Choice(c.viewFull, v, "full", "play"); },
        [](const PortConfig& c) { return std::string(c.viewFull ? "full" : "play"); }, ""},
    SettingRow{"window", "vsync", "",
        [](PortConfig& c, const std::string& v) { return Flag(c.vsync, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.vsync)); }, ""},
    SettingRow{"sound", "enabled", "",
        [](PortConfig& c, const std::string& v) { return Flag(c.sound, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.sound)); }, "", false,
        {2, nullptr,
         [](const PortConfig& c, const OptionsView&) {
             return std::string("Sound: ") + (c.sound ? "on" : "off");
         },
         // As the device has it: the setting follows the sound turned over.
         [](const PortConfig&, const OptionsView&, int, PortConfig& to) {
             // This has to be worked out before SoundToggle runs from the row's last function;
             // afterwards SoundOn would already give the new state and the setting would come out
             // reversed.
             to.sound = !SoundOn();
             return true;
         },
         [](const PortConfig&) { SoundToggle(); }}},
    SettingRow{"sound", "volume", "# 0 to 100\n",
        [](PortConfig& c, const std::string& v) { return Number(c.volume, v, 0, 100); },
        [](const PortConfig& c) { return std::to_string(c.volume); }, "", false,
        {1, "Volume", nullptr,
         [](const PortConfig& now, const OptionsView&, int step, PortConfig& to) {
             // Steps of ten from wherever the volume is: 45 goes to 55, 95 stops at 100, and Left
             // from there gives 90.
             to.volume = std::clamp(now.volume + 10 * step, 0, 100);
             return true;
         },
         [](const PortConfig& after) { SoundStart(SoundOn(), after.volume); }}},
    SettingRow{"game", "pause_on_focus_loss", "",
        [](PortConfig& c, const std::string& v) { return Flag(c.pauseOnFocusLoss, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.pauseOnFocusLoss)); }, "", false,
        {6, "Pause on focus loss", nullptr,
         [](const PortConfig& now, const OptionsView&, int, PortConfig& to) {
             return Turn(&PortConfig::pauseOnFocusLoss, now, to);
         }}},
    SettingRow{"game", "text",
        "# original: the game's own 8 x 16 texts; clean: 8 x 8, lines do not overlap\n",
        [](PortConfig& c, const std::string& v) { return Choice(c.textClean, v, "clean", "original"); },
        [](const PortConfig& c) { return std::string(c.textClean ? "clean" : "original"); }, "", false,
        {3, "Text", nullptr,
         [](const PortConfig& now, const OptionsView&, int, PortConfig& to) {
             return Turn(&PortConfig::textClean, now, to);
         }}},
    SettingRow{"game", "wait_hint", "# \"Space to continue\" after 5 s on a screen that waits for it\n",
        [](PortConfig& c, const std::string& v) { return Flag(c.waitHint, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.waitHint)); }, "", false,
        {7, "Wait hint", nullptr,
         [](const PortConfig& now, const OptionsView&, int, PortConfig& to) {
             return Turn(&PortConfig::waitHint, now, to);
         }}},
    SettingRow{"game", "how_to_play",
        "# \"Hold Up to charge, let go to jump\" in each game until the first jump\n",
        [](PortConfig& c, const std::string& v) { return Flag(c.howToPlay, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.howToPlay)); }, ""},
    SettingRow{"game", "keep_replays",
        "# the recording of each game whose score enters a table, in replays/\n",
        [](PortConfig& c, const std::string& v) { return Flag(c.keepReplays, v); },
        [](const PortConfig& c) { return std::string(FlagText(c.keepReplays)); }, "", false,
        {8, "Keep recordings", nullptr,
         [](const PortConfig& now, const OptionsView&, int, PortConfig& to) {
             return Turn(&PortConfig::keepReplays, now, to);
         }}},
    SettingRow{"game", "board",
        "# a score board's address (http:// or https://) to send each game that\n"
        "# enters a table to; empty: none, and nothing is sent anywhere\n",
        Board, [](const PortConfig& c) { return c.board; }, "none", false,
        {9, nullptr,
         [](const PortConfig&, const OptionsView& v) {
             // Shows the board in use from the view rather than the one in the settings, since an
             // address can also come from --board.
             return v.boardUrl.empty() ? std::string("Board: none (board = URL in the file)")
                                       : "Board: " + v.boardUrl + " (Enter: off)";
         },
         // Typed addresses go in the file or --board; here it can only be
         // turned off, which sends nothing from then on.
         [](const PortConfig& now, const OptionsView& v, int, PortConfig& to) {
             // Nothing to turn off only when both are empty. With an address from --board and none
             // in the settings, the step still goes on, so that SetBoardUrl is called.
             if (now.board.empty() && v.boardUrl.empty())
                 return false;
             to.board.clear();
             return true;
         },
         [](const PortConfig&) { SetBoardUrl(""); }}},
    SettingRow{"game", "board_name",
        "# the name last typed in a table, which the board shows for a game that\n"
        "# entered none of them; the game keeps it\n",
        BoardName, [](const PortConfig& c) { return c.boardName; }, "none", false,
        // The name typed in the next table changes it, not this screen.
        {11, nullptr,
         [](const PortConfig& c, const OptionsView&) {
             return "Board name: " + (c.boardName.empty() ? std::string("none yet") : c.boardName) +
                    " (last typed)";
         }}},
};
// clang-format on

}  // namespace

std::span<const SettingRow> SettingRows() {
    // The table is constant and lives as long as the program, so the span may be kept.
    return kRows;
}

// Returns "" for a good name, otherwise the first rule it breaks: "Anna" and "A" pass, "anna"
// fails on its first letter and "ANNA" on its second.
std::string BoardNameProblem(const std::string& name) {
    // What name entry lets a player type, and all a board takes.
    if (name.empty() || name.size() > 8)
        return "one to eight letters";
    if (name[0] < 'A' || name[0] > 'Z')
        return "the first letter a capital";
    for (size_t i = 1; i < name.size(); ++i) {
        // Plain ranges rather than a locale's idea of a letter, so digits, blanks and the bytes of
        // accented letters are refused.
        if (name[i] < 'a' || name[i] > 'z')
            return "the letters after the first small ones";
    }
    return "";
}

// Works byte by byte on its own copy, so the length stays the same. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
std::string LowerText(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Blanks are not trimmed and an empty value is refused; the caller passes the bare word.
bool ParseFlag(const std::string& value, bool& out) {
    const std::string v = LowerText(value);
    if (v == "yes" || v == "true" || v == "on" || v == "1") {
        out = true;
        return true;
    }
    if (v == "no" || v == "false" || v == "off" || v == "0") {
        out = false;
        return true;
    }
    return false;
}

// Six characters at most keep n at 999999 or below, so the sum cannot overflow an int. The limit
// counts leading zeros: "007" gives 7, but "0000100" is refused.
bool ParseInt(const std::string& value, int low, int high, int& out) {
    if (value.empty() || value.size() > 6)
        return false;
    int n = 0;
    for (char c : value) {
        // Signs are refused here as well, so negative numbers cannot be read whatever low is.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        // "640" builds up as 6, 64, 640.
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high)
        return false;
    // Set only after all checks, so callers can pass a config field directly.
    out = n;
    return true;
}

// One spelling per state, and one that ParseFlag reads back. A hand-written "on" also becomes
// "yes" when settings are compared, so the write-back sees no difference and keeps the player's
// spelling.
const char* FlagText(bool on) {
    return on ? "yes" : "no";
}
