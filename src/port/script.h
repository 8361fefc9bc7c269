// The headless back end's input script: one command a line, '#' starts a
// comment. Parsed whole before the game starts, so a bad line stops the run
// before anything happens.
//
//   wait MS          let MS milliseconds pass
//   press KEY        key goes down
//   release KEY      key goes up
//   tap KEY          press, 50 ms, release, 50 ms
//   type TEXT        each character: its key's press with the character, 50 ms,
//                    release, 50 ms
//   screenshot FILE  hand FILE to the screenshot writer
//
// KEY: Esc, Enter, Space, Backspace, Tab, Up, Down, Left, Right, A-Z, 0-9, in
// any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most a script file may hold, and the most one "type" line may type:
// a script is typed by hand or made by a test, and a larger one would only
// fill the memory with key events.
constexpr size_t kMaxScriptBytes = 1024 * 1024;
constexpr size_t kMaxTypedText = 256;

struct ScriptAction {
    enum class Kind { Key, Screenshot };
    Kind kind = Kind::Key;
    uint64_t atNanos = 0;  // since the script started
    uint8_t scanCode = 0;
    bool down = false;
    char typed = 0;
    std::string path;
};

struct Script {
    std::vector<ScriptAction> actions;  // in time order
    uint64_t endNanos = 0;              // when the last command is done
};

// Returns "" when the whole text is good, else "line N: what is wrong". A
// script whose waits add up past the range of the clock is wrong.
std::string ParseScript(const std::string& text, Script& script);

// Reads and parses the script file path for a back end that runs one.
// Returns "" when it is good, else the whole line to print before the run
// stops: "PATH: cannot read the script (why)" or "PATH: line N: ...".
std::string LoadScript(const std::string& path, Script& script);

// A script key name: its set-1 scan code and the character its press types.
bool LookUpScriptKey(const std::string& name, uint8_t& scanCode, char& typed);
