#include "port/overlay/options_screen.h"

#include <algorithm>
#include <vector>

#include "machine/backend.h"
#include "port/board_client/board.h"
#include "port/overlay/over_picture.h"
#include "port/settings/config.h"
#include "port/settings/config_table.h"
#include "port/settings/in_force.h"
#include "port/sound/sound.h"

namespace {

constexpr uint8_t kEsc = 0x01, kEnter = 0x1C, kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D,
                  kOpen = 0x18;  // O

// The screen's rows from the top: the settings table's rows that have a
// place on it, and the key bindings at theirs.
struct ScreenRow {
    const SettingRow* setting = nullptr;  // nullptr: a key binding
    KeyAction action = KeyAction::Jump;
};

std::vector<ScreenRow> MakeRows() {
    std::vector<const SettingRow*> settings;
    for (const SettingRow& s : SettingRows()) {
        if (s.screen.place > 0)
            settings.push_back(&s);
    }
    std::stable_sort(
        settings.begin(), settings.end(),
        [](const SettingRow* a, const SettingRow* b) { return a->screen.place < b->screen.place; });
    std::vector<ScreenRow> rows;
    bool keysDone = false;
    const auto keys = [&] {
        for (size_t k = 0; k < kKeyActionCount; ++k)
            rows.push_back({nullptr, static_cast<KeyAction>(k)});
        keysDone = true;
    };
    for (const SettingRow* s : settings) {
        if (!keysDone && s->screen.place > kOptionsKeysPlace)
            keys();
        rows.push_back({s, KeyAction::Jump});
    }
    if (!keysDone)
        keys();
    return rows;
}

const std::vector<ScreenRow>& Rows() {
    static const std::vector<ScreenRow> rows = MakeRows();
    return rows;
}

int RowCount() {
    return static_cast<int>(Rows().size());
}

bool screenOpen = false;
int row = 0;
bool capturing = false;  // the marked binding waits for its new key
std::string note;        // why the last new key was refused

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

bool Live() {
    return ActiveBackend().windowChanged != nullptr;
}

OptionsView View() {
    return {InPage(), Live(), BoardUrl()};
}

// Left (step -1) or Right and Enter (+1) on a row of values.
void Change(int step) {
    const ScreenRow& r = Rows()[static_cast<size_t>(row)];
    if (r.setting == nullptr) {
        if (step > 0) {
            capturing = true;
            note.clear();
        }
        return;
    }
    const OptionsRow& screen = r.setting->screen;
    const PortConfig now = PortSettings();
    const OptionsView view = View();
    // Asked once on a copy first: a row that changes nothing here saves nothing.
    if (PortConfig scratch = now; screen.step == nullptr || !screen.step(now, view, step, scratch))
        return;
    PortChangeSettings([&](PortConfig& c) { screen.step(now, view, step, c); });
    if (screen.then != nullptr)
        screen.then(PortSettings());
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
            Bind(Rows()[static_cast<size_t>(row)].action, scanCode);
            capturing = !note.empty();
            PortSaveSettings();
        }
        return true;
    }
    if (scanCode == kEsc) {
        screenOpen = false;
    } else if (scanCode == kUp || scanCode == PortKey(KeyAction::MenuUp)) {
        row = (row + RowCount() - 1) % RowCount();
        note.clear();
    } else if (scanCode == kDown || scanCode == PortKey(KeyAction::MenuDown)) {
        row = (row + 1) % RowCount();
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
    const PortConfig c = PortSettings();
    const OptionsView view = View();
    std::vector<std::string> lines;
    for (const ScreenRow& r : Rows()) {
        if (r.setting == nullptr) {
            const char* name = KeyNameOfCode(c.keys[static_cast<size_t>(r.action)]);
            lines.push_back(std::string("Key ") + KeyActionTitle(r.action) + ": " +
                            (name != nullptr ? name : "?"));
        } else if (r.setting->screen.line != nullptr) {
            lines.push_back(r.setting->screen.line(c, view));
        } else {
            lines.push_back(std::string(r.setting->screen.title) + ": " + r.setting->write(c));
        }
    }
    marked = row;
    if (!note.empty())
        lines.push_back(note);
    lines.push_back(capturing ? "Press the new key; Esc keeps the old"
                              : "Up/Down; Left/Right/Enter; Esc closes");
    return lines;
}
