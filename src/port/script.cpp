/*
 * Turns script text into a list of timed key events and screenshots. ParseScript carries a running
 * time through the lines: waits and taps move it on, and every action is stamped with its value at
 * that point, which is what keeps the list in time order. LoadScript reads the file first and puts
 * its path before any error. The first bad line ends the parse, so a script may be used only when
 * the returned text is empty.
 */
#include "port/script.h"

#include <array>
#include <cctype>
#include <sstream>

#include "machine/files.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kTapHalf = 50 * kMs;
// The back ends add the script's times to the clock and wait for the
// difference in signed nanoseconds: a script that lasts longer would wrap
// round and run its actions out of order.
constexpr uint64_t kScriptEndLimit = uint64_t{1} << 62;

// A typed of 0 means the press gives no character, as with the arrows.
struct NamedKey {
    const char* name;
    uint8_t scanCode;
    char typed;
};

constexpr std::array<NamedKey, 9> kNamedKeys = {{
    {"esc", 0x01, 27},
    {"enter", 0x1C, 13},
    {"space", 0x39, ' '},
    {"backspace", 0x0E, 8},
    {"tab", 0x0F, 9},
    {"up", 0x48, 0},
    {"down", 0x50, 0},
    {"left", 0x4B, 0},
    {"right", 0x4D, 0},
}};

// Set-1 codes of the letters in alphabetical order, and of the digits 0-9.
constexpr std::array<uint8_t, 26> kLetterCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit's value, so 0 comes first although its code follows that of 9.
constexpr std::array<uint8_t, 10> kDigitCodes = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                                 0x06, 0x07, 0x08, 0x09, 0x0A};

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The key a character is typed with; the character itself is what it types.
bool KeyOfCharacter(char c, uint8_t& scanCode) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The test against 128 keeps a letter of some other locale from indexing past the 26 codes.
    // Both cases of a letter share one code.
    if (std::isalpha(u) && u < 128) {
        scanCode = kLetterCodes[std::tolower(u) - 'a'];
        return true;
    }
    if (std::isdigit(u)) {
        scanCode = kDigitCodes[u - '0'];
        return true;
    }
    if (c == ' ') {
        scanCode = 0x39;
        return true;
    }
    return false;
}

bool ParseMilliseconds(const std::string& word, uint64_t& ms) {
    // Ten digits at most cannot overflow 64 bits while they are added up. The last test then holds
    // the result to 32 bits, so 4294967295 passes and 4294967296 does not, and the caller can
    // multiply by kMs without overflow.
    if (word.empty() || word.size() > 10)
        return false;
    ms = 0;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        ms = ms * 10 + static_cast<uint64_t>(c - '0');
    }
    return ms <= 0xFFFFFFFFu;
}

std::string Trim(const std::string& s) {
    // Taking '\r' as blank lets a script with CRLF line ends parse like any other.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

bool LookUpScriptKey(const std::string& name, uint8_t& scanCode, char& typed) {
    const std::string key = Lower(name);
    for (const NamedKey& k : kNamedKeys) {
        if (key == k.name) {
            scanCode = k.scanCode;
            typed = k.typed;
            return true;
        }
    }
    // A blank has a key but is refused here; its name is "space". The name was lowered first, so
    // "press A" types 'a', whereas "type A" types 'A'.
    if (key.size() == 1 && KeyOfCharacter(key[0], scanCode) && key[0] != ' ') {
        typed = key[0];
        return true;
    }
    return false;
}

std::string ParseScript(const std::string& text, Script& script) {
    // Starts from nothing, so no action of an earlier parse survives. After an error the actions
    // of the lines before it remain, with endNanos still 0.
    script = Script{};
    uint64_t now = 0;
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    auto key = [&](uint8_t code, bool down, char typed) {
        ScriptAction a;
        a.atNanos = now;
        a.scanCode = code;
        a.down = down;
        a.typed = typed;
        script.actions.push_back(a);
    };
    // A press and its release, each followed by half a tap's time.
    auto tap = [&](uint8_t code, char typed) {
        // From time 0, "type ab" presses at 0 and 100 ms, releases at 50 and 150 ms, and leaves
        // now at 200 ms.
        key(code, true, typed);
        now += kTapHalf;
        key(code, false, 0);
        now += kTapHalf;
    };
    while (std::getline(lines, raw)) {
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // file.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // A '#' cuts the line wherever it stands, even inside the text of a type command or a file
        // name.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        const size_t gap = line.find_first_of(" \t");
        const std::string command = Lower(line.substr(0, gap));
        // Blanks inside the argument stay, but those at its ends are lost, so type cannot begin or
        // end with a blank.
        const std::string argument = gap == std::string::npos ? "" : Trim(line.substr(gap));
        if (command == "wait") {
            uint64_t ms = 0;
            if (!ParseMilliseconds(argument, ms)) {
                return where + "wait needs a whole number of milliseconds, not \"" + argument +
                       "\"";
            }
            // Compared by subtraction, so the sum is never formed when it would be too large. now
            // is within the limit here because the end of the loop checks it after each command.
            if (ms * kMs > kScriptEndLimit - now) {
                // The division works out to 146 years.
                return where + "the script's waits add up to more than " +
                       std::to_string(kScriptEndLimit / kMs / 1000 / 86400 / 365) + " years";
            }
            now += ms * kMs;
        } else if (command == "press" || command == "release" || command == "tap") {
            uint8_t code = 0;
            char typed = 0;
            if (!LookUpScriptKey(argument, code, typed)) {
                return where + "unknown key \"" + argument + "\"";
            }
            if (command == "release") {
                // Neither press nor release moves the time; without a wait between them both fall
                // on the same instant.
                key(code, false, 0);
            } else if (command == "press") {
                key(code, true, typed);
            } else {
                tap(code, typed);
            }
        } else if (command == "type") {
            if (argument.empty())
                return where + "type needs the text to type";
            if (argument.size() > kMaxTypedText) {
                return where + "type takes at most " + std::to_string(kMaxTypedText) +
                       " characters";
            }
            for (char c : argument) {
                uint8_t code = 0;
                if (!KeyOfCharacter(c, code)) {
                    return where + "cannot type \"" + std::string(1, c) +
                           "\" (letters, digits and blanks only)";
                }
                tap(code, c);
            }
        } else if (command == "screenshot") {
            if (argument.empty())
                return where + "screenshot needs a file name";
            // The name says the format: the page as a BMP, or as shown, a PNG.
            const std::string kind = Lower(argument.substr(argument.rfind('.') + 1));
            // Without a dot, rfind gives npos, the + 1 wraps to 0 and kind is the whole argument.
            // The search for a dot is what refuses a file named just "png".
            if (argument.find('.') == std::string::npos || (kind != "bmp" && kind != "png"))
                return where + "screenshot needs a name ending in .bmp or .png, not \"" + argument +
                       "\"";
            // The screenshot takes no script time, and its path keeps the case it was written in.
            ScriptAction a;
            a.kind = ScriptAction::Kind::Screenshot;
            a.atNanos = now;
            a.path = argument;
            script.actions.push_back(a);
        } else {
            return where + "unknown command \"" + command + "\"";
        }
        // Catches tap and type, which add time unchecked. One line adds at most 256 taps of 100
        // ms, 25.6 s, so now cannot wrap before this test.
        if (now > kScriptEndLimit)
            return where + "the script runs past the range of the clock";
    }
    // Includes a wait after the last action, so a script can let the game run on.
    script.endNanos = now;
    return "";
}

std::string LoadScript(const std::string& path, Script& script) {
    std::string text;
    // When the read fails, script is left as the caller passed it.
    const FileError failure = ReadSmallFile(path, text, kMaxScriptBytes);
    if (failure != FileError::kNone) {
        return path + ": cannot read the script (" +
               (failure == FileError::kTooLarge     ? "larger than 1 MB"
                : failure == FileError::kNotRegular ? "not a regular file"
                                                    : FileErrorMessage(failure)) +
               ")";
    }
    const std::string error = ParseScript(text, script);
    return error.empty() ? "" : path + ": " + error;
}
