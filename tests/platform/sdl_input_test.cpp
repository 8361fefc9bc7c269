// SDL events in, key events by scan code out, through the window's event
// path (synthetic events; no device or display needed).
#include "backends/window/sdl_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/keys.h"
#include "machine/platform.h"

namespace {

// Log of the key events delivered so far. It is global because the handler, a plain function, gets
// no context argument.
std::string seen;

// Writes the code in decimal, so Up, 0x48 in set 1, appears as "72+ " when pressed and "72- " when
// released.
void Record(uint8_t code, bool down) {
    seen += std::to_string(code) + (down ? "+ " : "- ");
}

// The pad is the joystick instance ID; different IDs let a test hold the same button on two
// controllers.
SDL_Event Button(bool down, int button, SDL_JoystickID pad = 0) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Leaves the key symbol at zero; a test that needs one sets it itself.
SDL_Event Key(bool down, SDL_Scancode scancode, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event Removed(SDL_JoystickID pad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = pad;
    return e;
}

SDL_Event FocusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

class SdlInputTest : public testing::Test {
  protected:
    // Key state is global and outlives a test, so anything still held is let go and delivered
    // first. The log is cleared last, or those releases would show up in the test's own result.
    void SetUp() override {
        PlatformSetKeyHandler(Record);
        InputSetTextMode(false);
        InputReleaseAll();
        KeysNewWait();
        KeysDrain();
        seen.clear();
    }
    // The handler is removed last, so releases made here still go to Record when the test left it
    // in place.
    void TearDown() override {
        InputReleaseAll();
        KeysNewWait();
        KeysDrain();
        PlatformSetKeyHandler(nullptr);
    }
    // The events, then two polls: a release of a key pressed in the first
    // waits for the second.
    std::string Feed(const std::vector<SDL_Event>& events) {
        for (const SDL_Event& e : events)
            InputEvent(e);
        InputFlush();
        KeysNewWait();
        KeysDrain();
        KeysNewWait();
        KeysDrain();
        // This is the whole log, not just what these events added, so a caller feeding several
        // cases clears it before each.
        return seen;
    }
};

TEST_F(SdlInputTest, EachButtonStandsForItsKey) {
    struct Case {
        int button;
        std::string want;
    };
    // Codes are decimal: 57 is Space, 1 is Esc, 28 is Enter and 24 is the letter O. An empty
    // string means that the button produces no key event at all.
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "72+ 72- "},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "80+ 80- "},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "75+ 75- "},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "77+ 77- "},
        {SDL_CONTROLLER_BUTTON_A, "72+ 72- "},
        {SDL_CONTROLLER_BUTTON_START, "57+ 57- "},
        {SDL_CONTROLLER_BUTTON_BACK, "1+ 1- "},
        {SDL_CONTROLLER_BUTTON_X, "28+ 28- "},
        {SDL_CONTROLLER_BUTTON_B, ""},
        {SDL_CONTROLLER_BUTTON_Y, "24+ 24- "},
        {SDL_CONTROLLER_BUTTON_GUIDE, ""},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ""},
    };
    for (const Case& c : cases) {
        seen.clear();
        EXPECT_EQ(Feed({Button(true, c.button), Button(false, c.button)}), c.want)
            << "button " << c.button;
    }
}

// A code stays down until the last of the sources holding it lets go.
TEST_F(SdlInputTest, SharedCodesWaitForTheLastHolder) {
    constexpr int kUp = SDL_CONTROLLER_BUTTON_DPAD_UP;
    constexpr int kA = SDL_CONTROLLER_BUTTON_A;
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::string want;
    };
    // Each press is passed on, even for a code already down, but the release comes only when the
    // holders reach zero. With D-pad Up and then A the count runs 1, 2, 1, 0, giving "72+ 72+ 72-
    // ". A repeat or a second press of the same button logs another "72+ " without adding a
    // holder, so one release is enough. Unplugging drops only that controller's holds, while
    // losing focus drops all of them; the late releases that follow must then log nothing.
    const Case cases[] = {
        {"D-pad Up, then A",
         {Button(true, kUp), Button(true, kA), Button(false, kUp), Button(false, kA)},
         "72+ 72+ 72- "},
        {"A let go first",
         {Button(true, kUp), Button(true, kA), Button(false, kA), Button(false, kUp)},
         "72+ 72+ 72- "},
        {"Up arrow and A",
         {Key(true, SDL_SCANCODE_UP), Button(true, kA), Key(false, SDL_SCANCODE_UP),
          Button(false, kA)},
         "72+ 72+ 72- "},
        {"Up arrow and keypad 8",
         {Key(true, SDL_SCANCODE_UP), Key(true, SDL_SCANCODE_KP_8), Key(false, SDL_SCANCODE_UP),
          Key(false, SDL_SCANCODE_KP_8)},
         "72+ 72+ 72- "},
        {"Enter and X",
         {Button(true, SDL_CONTROLLER_BUTTON_X), Key(true, SDL_SCANCODE_RETURN),
          Button(false, SDL_CONTROLLER_BUTTON_X), Key(false, SDL_SCANCODE_RETURN)},
         "28+ 28+ 28- "},
        {"two controllers",
         {Button(true, kA, 1), Button(true, kA, 2), Button(false, kA, 1), Button(false, kA, 2)},
         "72+ 72+ 72- "},
        {"key repeat counts once",
         {Key(true, SDL_SCANCODE_UP), Key(true, SDL_SCANCODE_UP, true),
          Key(false, SDL_SCANCODE_UP)},
         "72+ 72+ 72- "},
        {"a second press of one button counts once",
         {Button(true, kA), Button(true, kA), Button(false, kA)},
         "72+ 72+ 72- "},
        {"a release without a press", {Button(false, kA), Key(false, SDL_SCANCODE_SPACE)}, ""},
        {"unplugged while held",
         {Button(true, kA, 3), Key(true, SDL_SCANCODE_SPACE), Removed(3), Button(false, kA, 3),
          Key(false, SDL_SCANCODE_SPACE)},
         "72+ 57+ 72- 57- "},
        {"unplugged, the other still holds",
         {Button(true, kA, 3), Button(true, kA, 4), Removed(3), Button(false, kA, 4)},
         "72+ 72+ 72- "},
        {"focus lost releases everything once",
         {Key(true, SDL_SCANCODE_LALT), Button(true, kA), Key(true, SDL_SCANCODE_UP), FocusLost(),
          Key(false, SDL_SCANCODE_LALT), Button(false, kA), Key(false, SDL_SCANCODE_UP)},
         "56+ 72+ 72+ 56- 72- "},
    };
    for (const Case& c : cases) {
        seen.clear();
        EXPECT_EQ(Feed(c.events), c.want) << c.name;
        // Nothing is reset between cases except the log, so a holder left over here would hold
        // back a release in the next one.
        EXPECT_EQ(InputHolders(72), 0) << c.name;
    }
}

// In name entry (no key handler) the buttons type what their keys type.
TEST_F(SdlInputTest, ButtonsTypeLikeTheirKeys) {
    // Replaces the handler from SetUp, so that keys go to the typed queue, which is then emptied
    // of anything left from before.
    PlatformSetKeyHandler(nullptr);
    PlatformFlushTyped();
    InputSetTextMode(true);
    // The order matters: the reads below take the keys in the order they were pressed.
    for (int button : {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_BACK,
                       SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_DPAD_UP}) {
        InputEvent(Button(true, button));
        InputEvent(Button(false, button));
    }
    EXPECT_EQ(PlatformWaitTyped(), "\r");
    EXPECT_EQ(PlatformWaitTyped(), "\x1b");
    EXPECT_EQ(PlatformWaitTyped(), " ");
    // A key without a character types two bytes, a zero and then its scan code. The length is
    // given because the string would otherwise end at the zero.
    EXPECT_EQ(PlatformWaitTyped(), std::string("\0\x48", 2));
}

// With text input on, a letter's press waits for the character it types.
TEST_F(SdlInputTest, LetterPressCarriesItsTypedCharacter) {
    PlatformSetKeyHandler(nullptr);
    PlatformFlushTyped();
    InputSetTextMode(true);
    SDL_Event down = Key(true, SDL_SCANCODE_A);
    // The symbol is a small 'a' while the text event brings a capital, so the expected "A" can
    // only have come from the text event.
    down.key.keysym.sym = SDLK_a;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'A';
    InputEvent(down);
    InputEvent(text);
    InputEvent(Key(false, SDL_SCANCODE_A));
    EXPECT_EQ(PlatformWaitTyped(), "A");
}

}  // namespace
