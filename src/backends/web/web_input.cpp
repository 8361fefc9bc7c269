/*
 * Keeps a table of which source holds which scan code and turns changes in it into key events. A
 * caller looks up a code with WebKeyCode or WebPadButtonCode and hands it to WebPress; a release
 * names only the source, since the table remembers the code. The release functions go through
 * Release, and every event, typed characters included, goes through Post, which counts it or drops
 * it. The state is shared by the whole file and has no lock, so calls must not overlap.
 */
#include "backends/web/web_input.h"

#include <array>
#include <iterator>
#include <map>
#include <tuple>

#include "backends/services.h"

namespace {

constexpr uint8_t kUp = 0x48;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kEnter = 0x1C;

// A code must be from 1 to 127: 0 means "no key" to the callers, and the code indexes
// InputState::holders.
struct Mapping {
    const char* code;
    uint8_t to;
};

// The same keys and codes as the desktop's table, named as the browser names
// physical keys (KeyboardEvent.code), which ignores the keyboard layout.
constexpr Mapping kMappings[] = {
    {"Escape", 0x01},
    {"Digit1", 0x02},
    {"Digit2", 0x03},
    {"Digit3", 0x04},
    {"Digit4", 0x05},
    {"Digit5", 0x06},
    {"Digit6", 0x07},
    {"Digit7", 0x08},
    {"Digit8", 0x09},
    {"Digit9", 0x0A},
    {"Digit0", 0x0B},
    {"Minus", 0x0C},
    {"Equal", 0x0D},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"KeyQ", 0x10},
    {"KeyW", 0x11},
    {"KeyE", 0x12},
    {"KeyR", 0x13},
    {"KeyT", 0x14},
    {"KeyY", 0x15},
    {"KeyU", 0x16},
    {"KeyI", 0x17},
    {"KeyO", 0x18},
    {"KeyP", 0x19},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"NumpadEnter", 0x1C},
    {"ControlLeft", 0x1D},
    {"ControlRight", 0x1D},
    {"KeyA", 0x1E},
    {"KeyS", 0x1F},
    {"KeyD", 0x20},
    {"KeyF", 0x21},
    {"KeyG", 0x22},
    {"KeyH", 0x23},
    {"KeyJ", 0x24},
    {"KeyK", 0x25},
    {"KeyL", 0x26},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},
    {"Backslash", 0x2B},
    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},
    {"KeyC", 0x2E},
    {"KeyV", 0x2F},
    {"KeyB", 0x30},
    {"KeyN", 0x31},
    {"KeyM", 0x32},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"NumpadDivide", 0x35},
    {"ShiftRight", 0x36},
    {"NumpadMultiply", 0x37},
    {"PrintScreen", 0x37},
    {"AltLeft", 0x38},
    {"AltRight", 0x38},
    {"Space", 0x39},
    {"CapsLock", 0x3A},
    {"F1", 0x3B},
    {"F2", 0x3C},
    {"F3", 0x3D},
    {"F4", 0x3E},
    {"F5", 0x3F},
    {"F6", 0x40},
    {"F7", 0x41},
    {"F8", 0x42},
    {"F9", 0x43},
    {"F10", 0x44},
    {"NumLock", 0x45},
    {"ScrollLock", 0x46},
    // The keypad, and the grey cursor block that shares its codes.
    {"Numpad7", 0x47},
    {"Home", 0x47},
    {"Numpad8", 0x48},
    {"ArrowUp", 0x48},
    {"Numpad9", 0x49},
    {"PageUp", 0x49},
    {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B},
    {"ArrowLeft", 0x4B},
    {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},
    {"ArrowRight", 0x4D},
    {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F},
    {"End", 0x4F},
    {"Numpad2", 0x50},
    {"ArrowDown", 0x50},
    {"Numpad3", 0x51},
    {"PageDown", 0x51},
    {"Numpad0", 0x52},
    {"Insert", 0x52},
    {"NumpadDecimal", 0x53},
    {"Delete", 0x53},
    {"IntlBackslash", 0x56},
    {"F11", 0x57},
    {"F12", 0x58},
    {"MetaLeft", 0x5B},
    {"OSLeft", 0x5B},
    {"MetaRight", 0x5C},
    {"OSRight", 0x5C},
    {"ContextMenu", 0x5D},
    // Japanese and Brazilian keyboards.
    {"KanaMode", 0x70},
    {"IntlRo", 0x73},
    {"Convert", 0x79},
    {"NonConvert", 0x7B},
    {"IntlYen", 0x7D},
};

// The order covers all three fields, so button 0 of pad 0 and button 0 of pad 1 are separate
// entries in the map.
struct Source {
    WebSourceKind kind;
    int device;
    int part;
    bool operator<(const Source& o) const {
        return std::tie(kind, device, part) < std::tie(o.kind, o.device, o.part);
    }
};

// holders[code] is the number of entries in holding with that code. WebPress and Release change
// both together; altering one alone would leave a key stuck or let it go early.
struct InputState {
    std::map<Source, uint8_t> holding;  // source -> the code it holds
    std::array<int, 128> holders{};
};

InputState input;
uint64_t posted = 0;   // key events queued so far
bool ignored = false;  // a run being watched: the watcher's keys are not its player's

// A dropped event is not counted either, so posted matches the calls to KeysPost.
void Post(uint8_t code, bool down, char typed) {
    if (ignored)
        return;
    ++posted;
    KeysPost(code, down, typed);
}

// The code is copied first because erase invalidates the iterator. With ArrowUp and Numpad8 both
// down, holders[0x48] is 2: the first release makes it 1 and queues nothing, the second makes it 0
// and queues the key up.
void Release(std::map<Source, uint8_t>::iterator it) {
    const uint8_t code = it->second;
    input.holding.erase(it);
    if (--input.holders[code] == 0)
        Post(code, false, 0);
}

}  // namespace

// The slot is the index in kMappings, so Enter and NumpadEnter share 0x1C but hold it as two
// sources. An unknown name leaves slot unwritten.
uint8_t WebKeyCode(const std::string& code, int* slot) {
    for (size_t i = 0; i < std::size(kMappings); ++i) {
        if (code == kMappings[i].code) {
            if (slot != nullptr)
                *slot = static_cast<int>(i);
            return kMappings[i].to;
        }
    }
    return 0;
}

char WebTypedCharacter(const std::string& key) {
    if (key.size() == 1) {
        // Unsigned, so that a byte above 127 can't turn negative before the range test.
        const auto c = static_cast<unsigned char>(key[0]);
        return c >= 32 && c < 127 ? static_cast<char>(c) : 0;
    }
    if (key == "Enter")
        return 13;
    if (key == "Backspace")
        return 8;
    if (key == "Escape")
        return 27;
    if (key == "Tab")
        return 9;
    return 0;
}

uint8_t WebPadButtonCode(int button) {
    // The standard layout: 0 A (bottom), 2 X (left), 3 Y (top), 8 Back,
    // 9 Start, 12-15 the pad's up, down, left and right.
    switch (button) {
        case 0:
        case 12:
            return kUp;
        case 13:
            return kDown;
        case 14:
            return kLeft;
        case 15:
            return kRight;
        case 9:
            // The release uses the code stored at the press, so a different answer later can't
            // leave the old key down.
            return PadStartButtonCode();
        case 8:
            return kEsc;
        case 2:
            return kEnter;
        case 3:
            return 0x18;  // O: the options screen, from the title menu
        default:
            return 0;
    }
}

// emplace leaves an existing entry alone, so added is false for a repeat. A second source on a
// held code queues another press, yet only one key up follows, after both let go.
void WebPress(WebSourceKind kind, int device, int part, uint8_t code, char typed) {
    if (code == 0 || code >= input.holders.size())
        return;
    const Source source{kind, device, part};
    const auto [it, added] = input.holding.emplace(source, code);
    if (!added && it->second != code) {
        // The same source now means another code (cannot happen with fixed
        // tables, but never leave the old one held).
        Release(it);
        // Recurses once at most: Release has erased the source, so this time emplace adds it.
        WebPress(kind, device, part, code, typed);
        return;
    }
    if (added)
        ++input.holders[code];
    Post(code, true, typed);
}

void WebRelease(WebSourceKind kind, int device, int part) {
    const auto it = input.holding.find(Source{kind, device, part});
    if (it != input.holding.end())
        Release(it);
}

void WebReleaseDevice(WebSourceKind kind, int device) {
    for (auto it = input.holding.begin(); it != input.holding.end();) {
        // Steps on before Release erases the entry; the map's other iterators stay valid.
        const auto here = it++;
        if (here->first.kind == kind && here->first.device == device)
            Release(here);
    }
}

// Each Release removes one entry even while input is ignored, so the loop ends.
void WebReleaseAll() {
    while (!input.holding.empty())
        Release(input.holding.begin());
}

// 'a' and 'A' both give KeyA, 0x1E; only the typed character differs. Backspace and Enter are
// tested before the control characters, which would otherwise reject them.
void WebTypeCharacter(char c) {
    uint8_t code = 0;
    if (c >= 'a' && c <= 'z') {
        code = WebKeyCode(std::string("Key") + static_cast<char>(c - 'a' + 'A'));
    } else if (c >= 'A' && c <= 'Z') {
        code = WebKeyCode(std::string("Key") + c);
    } else if (c >= '0' && c <= '9') {
        code = WebKeyCode(std::string("Digit") + c);
    } else if (c == ' ') {
        code = kSpace;
    } else if (c == 8) {
        code = WebKeyCode("Backspace");
    } else if (c == 13) {
        code = kEnter;
    } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) {
        return;  // nothing the game could keep
    }
    // Bypasses the table: press and release are queued together, so no source is left holding the
    // code.
    Post(code, true, c);
    Post(code, false, 0);
}

uint64_t WebKeysPosted() {
    return posted;
}

// Only Post reads the flag, so the table goes on following presses and releases meanwhile.
void WebIgnoreInput(bool ignore) {
    ignored = ignore;
}
