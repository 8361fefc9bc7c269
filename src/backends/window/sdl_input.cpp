#include "backends/window/sdl_input.h"

#include <array>
#include <map>
#include <tuple>

#include "backends/services.h"
#include "backends/window/scancodes.h"

namespace {

constexpr uint8_t kUp = kScanUp;
constexpr uint8_t kDown = kScanDown;
constexpr uint8_t kLeft = kScanLeft;
constexpr uint8_t kRight = kScanRight;
constexpr uint8_t kEsc = kScanEsc;
constexpr uint8_t kEnter = kScanEnter;

// One thing that can hold a code down: a key of the keyboard (by SDL
// scancode) or a button of one controller.
struct Source {
    enum class Kind : uint8_t { Key, Button } kind;
    int32_t device;  // controller instance; 0 for the keyboard
    int32_t part;    // SDL scancode or controller button
    bool operator<(const Source& o) const {
        return std::tie(kind, device, part) < std::tie(o.kind, o.device, o.part);
    }
};

struct InputState {
    std::map<Source, uint8_t> holding;  // source -> the code it holds
    std::array<int, 128> holders{};
    bool textMode = false;
    uint8_t pendingPress = 0;  // a press waiting for the character it types
};

InputState input;

bool IsModifier(uint8_t code) {
    switch (code) {
        case 0x1D:
        case 0x2A:
        case 0x36:
        case 0x38:
        case 0x3A:
        case 0x45:
        case 0x46:
        case 0x5B:
        case 0x5C:
        case 0x5D:
            return true;
        default:
            return false;
    }
}

// Keys whose character SDL gives with the key event itself.
char ControlCharacter(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return 13;
        case SDL_SCANCODE_BACKSPACE:
            return 8;
        case SDL_SCANCODE_ESCAPE:
            return 27;
        case SDL_SCANCODE_TAB:
            return 9;
        default:
            return 0;
    }
}

// Keys that may type a character, which arrives as a text event just after.
bool MayType(const SDL_Keysym& k) {
    return (k.sym >= 32 && k.sym < 127) ||
           (k.scancode >= SDL_SCANCODE_KP_DIVIDE && k.scancode <= SDL_SCANCODE_KP_PERIOD);
}

// A press of code by source. A source already holding it (the keyboard's own
// repeat) sends the press again, as a keyboard's typematic does, without
// counting twice. deferred: the character follows in a text event.
void Press(const Source& source, uint8_t code, char typed, bool deferred) {
    InputFlush();
    if (input.holding.emplace(source, code).second)
        ++input.holders[code];
    if (deferred) {
        input.pendingPress = code;
    } else {
        KeysPost(code, true, typed);
    }
}

// A release by source: the code goes up only when no other source holds it.
// A source that holds nothing (its press came before the focus did, or was
// already released by a focus loss) is ignored.
void Release(const Source& source) {
    InputFlush();
    const auto it = input.holding.find(source);
    if (it == input.holding.end())
        return;
    const uint8_t code = it->second;
    input.holding.erase(it);
    if (--input.holders[code] == 0)
        KeysPost(code, false, 0);
}

void ReleaseDevice(int32_t device) {
    InputFlush();
    for (auto it = input.holding.begin(); it != input.holding.end();) {
        if (it->first.kind == Source::Kind::Button && it->first.device == device) {
            const Source source = it->first;
            ++it;
            Release(source);
        } else {
            ++it;
        }
    }
}

void KeyDown(const SDL_KeyboardEvent& e) {
    const uint8_t code = SetOneCode(e.keysym.scancode);
    if (code == 0)
        return;
    const char typed = ControlCharacter(e.keysym.scancode);
    const bool deferred = typed == 0 && input.textMode && !IsModifier(code) && MayType(e.keysym);
    Press({Source::Kind::Key, 0, e.keysym.scancode}, code, typed, deferred);
}

void TextInput(const SDL_TextInputEvent& e) {
    const auto c = static_cast<unsigned char>(e.text[0]);
    const char typed = c >= 32 && c < 127 ? static_cast<char>(c) : 0;
    if (input.pendingPress != 0) {
        KeysPost(input.pendingPress, true, typed);
        input.pendingPress = 0;
    }
}

}  // namespace

uint8_t ControllerButtonCode(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
        case SDL_CONTROLLER_BUTTON_A:
            return kUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return kDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return kLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return kRight;
        case SDL_CONTROLLER_BUTTON_START:
            return PadStartButtonCode();
        case SDL_CONTROLLER_BUTTON_BACK:
            return kEsc;
        case SDL_CONTROLLER_BUTTON_X:
            return kEnter;
        case SDL_CONTROLLER_BUTTON_Y:
            return 0x18;  // O: the options screen, from the title menu
        default:
            return 0;
    }
}

void InputEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
            KeyDown(e.key);
            break;
        case SDL_KEYUP:
            Release({Source::Kind::Key, 0, e.key.keysym.scancode});
            break;
        case SDL_TEXTINPUT:
            TextInput(e.text);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (const uint8_t code = ControllerButtonCode(e.cbutton.button); code != 0) {
                Press({Source::Kind::Button, e.cbutton.which, e.cbutton.button}, code,
                      PadButtonCharacter(code), false);
            }
            break;
        case SDL_CONTROLLERBUTTONUP:
            Release({Source::Kind::Button, e.cbutton.which, e.cbutton.button});
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // Unplugged while a button was down: nothing will ever release it.
            ReleaseDevice(e.cdevice.which);
            break;
        case SDL_WINDOWEVENT:
            // Keys let go while another window has the focus (Alt+Tab) never
            // report their release here.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                InputReleaseAll();
            break;
        default:
            break;
    }
}

void InputSetTextMode(bool on) {
    InputFlush();
    input.textMode = on;
}

void InputFlush() {
    if (input.pendingPress == 0)
        return;
    const uint8_t code = input.pendingPress;
    input.pendingPress = 0;
    KeysPost(code, true, 0);
}

void InputReleaseAll() {
    InputFlush();
    for (size_t code = 0; code < input.holders.size(); ++code) {
        if (input.holders[code] > 0)
            KeysPost(static_cast<uint8_t>(code), false, 0);
    }
    input.holding.clear();
    input.holders.fill(0);
}

int InputHolders(uint8_t code) {
    return code < input.holders.size() ? input.holders[code] : 0;
}
