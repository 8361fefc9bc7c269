#include "port/overlay/options_screen.h"

#include <algorithm>

#include "machine/backend.h"
#include "port/board_client/board.h"
#include "port/overlay/over_picture.h"
#include "port/settings/config.h"
#include "port/settings/in_force.h"
#include "port/sound/sound.h"

namespace {

constexpr uint8_t kEsc = 0x01, kEnter = 0x1C, kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D,
                  kOpen = 0x18;  // O

enum Row : int {
    kVolume,
    kSound,
    kText,
    kScale,
    kFullscreen,
    kPauseOnFocusLoss,
    kWaitHint,
    kKeepReplays,
    kBoard,
    kFirstKey,
    kBoardName = kFirstKey + static_cast<int>(kKeyActionCount),
    kRowCount,
};

bool screenOpen = false;
int row = 0;
bool capturing = false;  // the marked binding waits for its new key
std::string note;        // why the last new key was refused

const char* YesNo(bool on) {
    return on ? "yes" : "no";
}

bool InPage() {
    const std::string name = ActiveBackend().name;
    return name == "page" || name == "scripted page";
}

// The keys the title menu acts on, which must not open the screen instead.
bool MenuUses(uint8_t code) {
    for (KeyAction a : {KeyAction::MenuUp, KeyAction::MenuDown, KeyAction::Snapshot,
                        KeyAction::Back, KeyAction::Mute, KeyAction::Screenshot}) {
        if (PortKey(a) == code)
            return true;
    }
    return false;
}

void Bind(KeyAction action, uint8_t code) {
    if (KeyNameOfCode(code) == nullptr) {
        note = "That key has no name; try another";
        return;
    }
    for (size_t k = 0; k < kKeyActionCount; ++k) {
        const auto other = static_cast<KeyAction>(k);
        if (other != action && PortKey(other) == code && ActionsShareScreen(action, other)) {
            note = std::string(KeyNameOfCode(code)) + " is already " + KeyActionTitle(other);
            return;
        }
    }
    PortSetKey(action, code);
    note.clear();
}

// The window takes a new size or fullscreen at once where it can.
void FollowWindow() {
    if (auto follow = ActiveBackend().windowChanged; follow != nullptr) {
        const PortConfig c = PortSettings();  // both of one moment
        follow(c.fullscreen, c.scale);
    }
}

bool Live() {
    return ActiveBackend().windowChanged != nullptr;
}

// Left (step -1) or Right and Enter (+1) on a row of values.
void Change(int step) {
    const PortConfig& c = PortSettings();
    switch (row) {
        case kVolume:
            PortSetVolume(std::clamp(c.volume + 10 * step, 0, 100));
            break;
        case kSound:
            PortSetSound(SoundToggle());
            break;
        case kText:
            PortSetTextClean(!c.textClean);
            break;
        case kScale:
            if (InPage())
                return;
            PortSetScale(std::clamp(c.scale + step, 1, 16));
            FollowWindow();
            break;
        case kFullscreen:
            PortSetFullscreen(!c.fullscreen);
            FollowWindow();
            break;
        case kPauseOnFocusLoss:
            PortSetPauseOnFocusLoss(!c.pauseOnFocusLoss);
            break;
        case kWaitHint:
            PortSetWaitHint(!c.waitHint);
            break;
        case kKeepReplays:
            PortSetKeepReplays(!c.keepReplays);
            break;
        case kBoard:
            // Typed addresses go in the file or --board; here it can only
            // be turned off, which sends nothing from then on.
            if (c.board.empty() && BoardUrl().empty())
                return;
            PortTurnOffBoard();
            break;
        case kBoardName:
            return;  // the name typed in the next table changes it
        default:
            if (row >= kFirstKey && step > 0) {
                capturing = true;
                note.clear();
            }
            return;
    }
    PortSaveSettings();
}

}  // namespace

void InstallOptionsScreen() {
    PortSetKeyScreen(OptionsScreenKey);
}

namespace {

bool TakeKey(uint8_t scanCode, bool down) {
    if (!PortOnTitleMenu())
        screenOpen = capturing = false;  // the menu went (a quit), and the screen with it
    if (!screenOpen) {
        if (!PortOnTitleMenu() || scanCode != kOpen || MenuUses(kOpen))
            return false;
        if (down) {
            screenOpen = true;
            row = 0;
            note.clear();
        }
        return true;
    }
    if (!down)
        return true;  // every release while open, that of O included
    if (capturing) {
        // A refused key leaves the prompt open, saying why: the next key
        // is tried in its place, and Esc leaves this prompt only.
        if (scanCode == kEsc) {
            note.clear();
            capturing = false;
        } else {
            Bind(static_cast<KeyAction>(row - kFirstKey), scanCode);
            capturing = !note.empty();
            PortSaveSettings();
        }
        return true;
    }
    if (scanCode == kEsc) {
        screenOpen = false;
    } else if (scanCode == kUp || scanCode == PortKey(KeyAction::MenuUp)) {
        row = (row + kRowCount - 1) % kRowCount;
        note.clear();
    } else if (scanCode == kDown || scanCode == PortKey(KeyAction::MenuDown)) {
        row = (row + 1) % kRowCount;
        note.clear();
    } else if (scanCode == kEnter || scanCode == kRight) {
        Change(1);
    } else if (scanCode == kLeft) {
        Change(-1);
    }
    return true;
}

}  // namespace

bool OptionsScreenKey(uint8_t scanCode, bool down) {
    const bool taken = TakeKey(scanCode, down);
    if (taken) {
        int marked = -1;
        const std::vector<std::string> lines = OptionsScreenLines(marked);
        PortSetPanel(screenOpen ? lines : std::vector<std::string>(), marked);
    }
    return taken;
}

std::vector<std::string> OptionsScreenLines(int& marked) {
    const PortConfig& c = PortSettings();
    std::vector<std::string> lines = {
        "Volume: " + std::to_string(c.volume),
        std::string("Sound: ") + (c.sound ? "on" : "off"),
        std::string("Text: ") + (c.textClean ? "clean" : "original"),
        InPage() ? std::string("Size: the page's own fit")
                 : "Window scale: " + std::to_string(c.scale) + (Live() ? "" : " (next start)"),
        std::string("Fullscreen: ") + YesNo(c.fullscreen) + (Live() ? "" : " (next start)"),
        std::string("Pause on focus loss: ") + YesNo(c.pauseOnFocusLoss),
        std::string("Wait hint: ") + YesNo(c.waitHint),
        std::string("Keep recordings: ") + YesNo(c.keepReplays),
        BoardUrl().empty() ? std::string("Board: none (board = URL in the file)")
                           : "Board: " + BoardUrl() + " (Enter: off)",
    };
    for (size_t k = 0; k < kKeyActionCount; ++k) {
        const char* name = KeyNameOfCode(c.keys[k]);
        lines.push_back(std::string("Key ") + KeyActionTitle(static_cast<KeyAction>(k)) + ": " +
                        (name != nullptr ? name : "?"));
    }
    lines.push_back("Board name: " + (c.boardName.empty() ? std::string("none yet") : c.boardName) +
                    " (last typed)");
    marked = row;
    if (!note.empty())
        lines.push_back(note);
    lines.push_back(capturing ? "Press the new key; Esc keeps the old"
                              : "Up/Down; Left/Right/Enter; Esc closes");
    return lines;
}
