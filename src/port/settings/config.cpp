#include "port/settings/config.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/files.h"
#include "port/board_client/board.h"
#include "port/settings/config_table.h"

namespace {

struct NamedCode {
    const char* name;
    uint8_t code;
};

// Set-1 codes by the name the file uses. Only keys a player can reasonably
// bind; F11 stays the window's (fullscreen).
constexpr NamedCode kKeyNames[] = {
    {"Esc", 0x01},        {"1", 0x02},           {"2", 0x03},
    {"3", 0x04},          {"4", 0x05},           {"5", 0x06},
    {"6", 0x07},          {"7", 0x08},           {"8", 0x09},
    {"9", 0x0A},          {"0", 0x0B},           {"Minus", 0x0C},
    {"Equals", 0x0D},     {"Backspace", 0x0E},   {"Tab", 0x0F},
    {"Q", 0x10},          {"W", 0x11},           {"E", 0x12},
    {"R", 0x13},          {"T", 0x14},           {"Y", 0x15},
    {"U", 0x16},          {"I", 0x17},           {"O", 0x18},
    {"P", 0x19},          {"LeftBracket", 0x1A}, {"RightBracket", 0x1B},
    {"Enter", 0x1C},      {"Ctrl", 0x1D},        {"A", 0x1E},
    {"S", 0x1F},          {"D", 0x20},           {"F", 0x21},
    {"G", 0x22},          {"H", 0x23},           {"J", 0x24},
    {"K", 0x25},          {"L", 0x26},           {"Semicolon", 0x27},
    {"Apostrophe", 0x28}, {"Grave", 0x29},       {"LeftShift", 0x2A},
    {"Backslash", 0x2B},  {"Z", 0x2C},           {"X", 0x2D},
    {"C", 0x2E},          {"V", 0x2F},           {"B", 0x30},
    {"N", 0x31},          {"M", 0x32},           {"Comma", 0x33},
    {"Period", 0x34},     {"Slash", 0x35},       {"RightShift", 0x36},
    {"Alt", 0x38},        {"Space", 0x39},       {"CapsLock", 0x3A},
    {"F1", 0x3B},         {"F2", 0x3C},          {"F3", 0x3D},
    {"F4", 0x3E},         {"F5", 0x3F},          {"F6", 0x40},
    {"F7", 0x41},         {"F8", 0x42},          {"F9", 0x43},
    {"F10", 0x44},        {"Home", 0x47},        {"Up", 0x48},
    {"PageUp", 0x49},     {"Left", 0x4B},        {"Right", 0x4D},
    {"End", 0x4F},        {"Down", 0x50},        {"PageDown", 0x51},
    {"Insert", 0x52},     {"Delete", 0x53},      {"F12", 0x58},
};

constexpr const char* kActionNames[kKeyActionCount] = {
    "jump", "start", "back", "snapshot", "menu_up", "menu_down", "pause", "mute", "screenshot",
};

constexpr const char* kActionTitles[kKeyActionCount] = {
    "Jump",      "Start", "Back", "Choose/snapshot", "Menu up",
    "Menu down", "Pause", "Mute", "Screenshot",
};

// The screens an action is live on.
enum Screen : uint8_t { kMenu = 1, kWaiting = 2, kPlay = 4, kEvery = 7 };
constexpr uint8_t kActionScreens[kKeyActionCount] = {
    kPlay,     // jump
    kWaiting,  // start
    kEvery,    // back
    kEvery,    // snapshot, and the menu's choice
    kMenu,     // menu_up
    kMenu,     // menu_down
    kPlay,     // pause
    kEvery,    // mute
    kEvery,    // screenshot
};

// A reader for ini_parse_stream that counts lines, so every warning can say
// where it is, and that notices the lines the parser drops as malformed.
struct Reader {
    const std::string* text = nullptr;
    size_t position = 0;
    int line = 0;
    bool lineUsed = true;  // the current line reached the handler, or needs not
    std::string fileName;
    std::vector<std::string>* warnings = nullptr;
    PortConfig* config = nullptr;
    std::array<int, kKeyActionCount> keyLine{};  // where each binding was set, 0: default
    std::string pendingLine;

    void Warn(int at, const std::string& what) const {
        warnings->push_back(fileName + ":" + std::to_string(at) + ": " + what);
    }
};

// Blank, a comment or a [section]: lines that never reach the handler.
bool IsStructural(const std::string& raw) {
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return true;
    const char c = raw[first];
    return c == ';' || c == '#' || (c == '[' && raw.find(']', first) != std::string::npos);
}

char* ReadLine(char* buffer, int size, void* stream) {
    auto& r = *static_cast<Reader*>(stream);
    if (!r.lineUsed && !IsStructural(r.pendingLine))
        r.Warn(r.line, "not a setting (NAME = VALUE); line ignored");
    if (r.position >= r.text->size() || size < 2)
        return nullptr;
    size_t end = r.text->find('\n', r.position);
    end = end == std::string::npos ? r.text->size() : end + 1;
    std::string line = r.text->substr(r.position, end - r.position);
    r.position = end;
    ++r.line;
    r.lineUsed = false;
    // The limit is on what the line says, its line end aside: a last line
    // without one reads the same once something is written after it.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find('\0') != std::string::npos || line.size() >= static_cast<size_t>(size)) {
        r.Warn(r.line, "line too long or not text; line ignored");
        line.clear();
    }
    // A byte-order mark an editor put before the first line is no part of
    // it: the parser skips it, and so does the check of what it dropped.
    r.pendingLine = r.line == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0 ? line.substr(3) : line;
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return buffer;
}

int Handle(void* user, const char* sectionText, const char* nameText, const char* valueText) {
    auto& r = *static_cast<Reader*>(user);
    r.lineUsed = true;
    PortConfig& c = *r.config;
    const std::string section = LowerText(sectionText);
    const std::string name = LowerText(nameText);
    const std::string value = valueText;
    const std::string setting = "[" + section + "] " + name;
    auto bad = [&](const std::string& expected, const std::string& used) {
        r.Warn(r.line, setting + " = \"" + value + "\" is not " + expected + "; using " + used);
        return 1;
    };
    if (section == "keys") {
        for (size_t a = 0; a < kKeyActionCount; ++a) {
            if (name != kActionNames[a])
                continue;
            uint8_t code = 0;
            if (LowerText(value) == "f11") {
                r.Warn(r.line, setting + " = " + value + " is taken by fullscreen; using " +
                                   KeyNameOfCode(c.keys[a]));
                return 1;
            }
            if (!KeyCodeOfName(value, code))
                return bad("a key name", KeyNameOfCode(c.keys[a]));
            c.keys[a] = code;
            r.keyLine[a] = r.line;
            return 1;
        }
        r.Warn(r.line, "unknown setting " + setting + "; line ignored");
        return 1;
    }
    bool knownSection = false;
    for (const SettingRow& row : SettingRows()) {
        if (section != row.section)
            continue;
        knownSection = true;
        if (name != row.key)
            continue;
        if (const std::string expected = row.read(c, value); !expected.empty()) {
            const std::string used = row.write(c);
            return bad(expected, used.empty() ? row.unsetWords : used);
        }
        return 1;
    }
    if (!knownSection)
        r.Warn(r.line, "unknown section [" + section + "]; line ignored");
    else
        r.Warn(r.line, "unknown setting " + setting + "; line ignored");
    return 1;
}

// Refuses bindings that would make two actions of one screen share a key:
// of two such, the one the file set is refused (the later line when both
// were set), which puts that action back on its default key. Defaults never
// collide with each other, so this ends.
void RefuseCollisions(Reader& r) {
    const KeyBindings defaults = DefaultKeyBindings();
    KeyBindings& keys = r.config->keys;
    for (bool again = true; again;) {
        again = false;
        for (size_t a = 0; a < kKeyActionCount && !again; ++a) {
            for (size_t b = a + 1; b < kKeyActionCount && !again; ++b) {
                if (keys[a] != keys[b] ||
                    !ActionsShareScreen(static_cast<KeyAction>(a), static_cast<KeyAction>(b))) {
                    continue;
                }
                const size_t refused = r.keyLine[a] > r.keyLine[b] ? a : b;
                const size_t kept = refused == a ? b : a;
                r.Warn(r.keyLine[refused], std::string("[keys] ") + kActionNames[refused] + " = " +
                                               KeyNameOfCode(keys[refused]) + " is taken by " +
                                               kActionNames[kept] + "; using " +
                                               KeyNameOfCode(defaults[refused]));
                keys[refused] = defaults[refused];
                r.keyLine[refused] = 0;
                again = true;
            }
        }
    }
}

}  // namespace

KeyBindings DefaultKeyBindings() {
    KeyBindings keys{};
    keys[static_cast<size_t>(KeyAction::Jump)] = 0x48;        // Up
    keys[static_cast<size_t>(KeyAction::Start)] = 0x39;       // Space
    keys[static_cast<size_t>(KeyAction::Back)] = 0x01;        // Esc
    keys[static_cast<size_t>(KeyAction::Snapshot)] = 0x1C;    // Enter
    keys[static_cast<size_t>(KeyAction::MenuUp)] = 0x48;      // Up
    keys[static_cast<size_t>(KeyAction::MenuDown)] = 0x50;    // Down
    keys[static_cast<size_t>(KeyAction::Pause)] = 0x19;       // P
    keys[static_cast<size_t>(KeyAction::Mute)] = 0x32;        // M
    keys[static_cast<size_t>(KeyAction::Screenshot)] = 0x58;  // F12
    return keys;
}

bool ActionsShareScreen(KeyAction a, KeyAction b) {
    return (kActionScreens[static_cast<size_t>(a)] & kActionScreens[static_cast<size_t>(b)]) != 0;
}

bool KeyCodeOfName(const std::string& name, uint8_t& code) {
    const std::string wanted = LowerText(name);
    for (const NamedCode& k : kKeyNames) {
        if (wanted == LowerText(k.name)) {
            code = k.code;
            return true;
        }
    }
    return false;
}

const char* KeyNameOfCode(uint8_t code) {
    for (const NamedCode& k : kKeyNames) {
        if (k.code == code)
            return k.name;
    }
    return nullptr;
}

const char* KeyActionName(KeyAction action) {
    return kActionNames[static_cast<size_t>(action)];
}

const char* KeyActionTitle(KeyAction action) {
    return kActionTitles[static_cast<size_t>(action)];
}

PortConfig ParseConfig(const std::string& text, const std::string& fileName,
                       std::vector<std::string>& warnings) {
    PortConfig config;
    Reader r;
    r.text = &text;
    r.fileName = fileName;
    r.warnings = &warnings;
    r.config = &config;
    // An indented line is a line like any other, not the continuation of
    // the one before: a stray indent must not glue two settings together.
    ini_allow_multiline = false;
    ini_parse_stream(ReadLine, &r, Handle, &r);
    RefuseCollisions(r);
    return config;
}

std::string FormatConfig(const PortConfig& c) {
    std::string out =
        "# Plimbo's own settings. The game rewrites this file when you change\n"
        "# something while playing (fullscreen, window size, mute).\n";
    std::string section;
    for (const SettingRow& row : SettingRows()) {
        if (section != row.section) {
            section = row.section;
            out += "\n[" + section + "]\n";
        }
        const std::string value = row.write(c);
        if (value.empty() && row.onlyWhenSet)
            continue;
        out += std::string(row.comment) + row.key + " = " + value + "\n";
    }
    out += "\n[keys]\n";
    for (size_t a = 0; a < kKeyActionCount; ++a) {
        const char* name = KeyNameOfCode(c.keys[a]);
        out += std::string(kActionNames[a]) + " = " + (name != nullptr ? name : "?") + "\n";
    }
    return out;
}

std::string ConfigPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base
    // directory rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/plimbo/plimbo.ini";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config/plimbo/plimbo.ini";
    return "";
}

void LoadConfig(const std::string& path, PortConfig& config, std::vector<std::string>& warnings) {
    if (path.empty())
        return;
    // Through the game's file layer: a FIFO put in its place must not block
    // the start, and a huge file is refused without being read.
    std::string text;
    switch (ReadSmallFile(path, text, 64 * 1024)) {
        case FileError::kNone:
            break;
        case FileError::kFileNotFound:
        case FileError::kPathNotFound:
            return;  // no settings yet: the defaults
        case FileError::kNotRegular:
        case FileError::kTooLarge:
            warnings.push_back(path + ": not a settings file; using the defaults");
            return;
        default:
            warnings.push_back(path + ": cannot be read; using the defaults");
            return;
    }
    config = ParseConfig(text, path, warnings);
}

std::string WarningOnScreen(const std::string& warning, const std::string& path) {
    if (path.empty() || warning.rfind(path + ":", 0) != 0)
        return warning;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string rest = warning.substr(path.size() + 1);
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits == std::string::npos || digits == 0 || rest.compare(digits, 2, ": ") != 0)
        return name + ": " + (rest.rfind(' ', 0) == 0 ? rest.substr(1) : rest);
    const std::string where = name + " line " + rest.substr(0, digits) + ": ";
    rest.erase(0, digits + 2);
    // '[window] scale = "x" is not ...': the bad value is what the player
    // looks for, so it must not be what a shortened line leaves out.
    const size_t equals = rest.find(" = \"");
    const size_t isNot = equals == std::string::npos ? equals : rest.find("\" is not ", equals + 4);
    if (isNot == std::string::npos)
        return where + rest;
    std::string setting = rest.substr(0, equals);
    if (const size_t close = setting.find("] ");
        setting.rfind('[', 0) == 0 && close != std::string::npos)
        setting.erase(0, close + 2);  // the name alone is plain enough on screen
    std::string value = rest.substr(equals + 4, isNot - equals - 4);
    constexpr size_t kColumns = 39;
    const size_t fixed = where.size() + setting.size() + 5;  // ' = "' and '"'
    const size_t room = std::max<size_t>(kColumns > fixed ? kColumns - fixed : 0, 7);
    if (value.size() > room) {
        const size_t keep = room - 3;
        value = value.substr(0, keep - keep / 2) + "..." + value.substr(value.size() - keep / 2);
    }
    return where + setting + " = \"" + value + "\"\n" + rest.substr(isNot + 2);
}
