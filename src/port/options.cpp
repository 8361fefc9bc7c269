/*
 * Turns the command line into one PlatformOptions value and gives the rest of the program access
 * to it. ParseOptions goes through the words once, checking each option's own value as it is met,
 * and tests which options may stand together only after the last word, so their order does not
 * matter. The program's single copy lives in MutableOptions; PlatformGetOptions and PlatformSeed
 * read that copy, so they show defaults until it has been filled.
 */
#include "port/options.h"

#include <cctype>
#include <ctime>
#include <limits>

#include "machine/platform.h"
#include "port/board.h"
#include "port/daily_seed.h"
#include "port/options_table.h"

namespace {

// Reads plain decimal digits only, so a sign, a space or an empty text is refused. On failure
// value may already hold part of the number, and callers use it only after true.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // Ten digits are enough for 4294967295, the largest limit asked for, and cannot overflow 64
    // bits. The number 4294967296 also has ten digits and is turned away by the comparison with
    // max at the end.
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max;
}

}  // namespace

// The date in UTC, whatever the local time zone: 86399 gives 1970-01-01 and 86400 gives
// 1970-01-02.
std::string UtcDay(int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    std::tm day{};
    gmtime_r(&t, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

std::string Usage(const char* program) {
    return std::string("usage: ") + program + " [options]\n" + OptionHelpLines() +
           "\n"
           "keys: Up jump (hold to charge, let go to jump; hold fully charged against a\n"
           "      block to break it), Up/Down menu, Enter choose / save snapshot.bmp,\n"
           "      Space start / continue, Esc end game / back / quit, P or Pause pause,\n"
           "      M sound off / on, F12 screenshot (PNG), F11 or Alt+Enter fullscreen,\n"
           "      O on the title menu the options\n"
           "gamepad: D-pad as the arrow keys, A as Up (jump), Start as Space,\n"
           "      Back as Esc, X as Enter, Y as O\n"
           "files: graphics/ and data/ in the working folder when it has them, else in\n"
           "      $XDG_DATA_HOME/plimbo (~/.local/share/plimbo), set up on first run;\n"
           "      screenshots in its screenshots/ folder; settings and key bindings in\n"
           "      $XDG_CONFIG_HOME/plimbo/plimbo.ini (~/.config/plimbo/plimbo.ini)\n";
}

OptionsResult ParseOptions(int argc, char** argv, PlatformOptions& options, std::string& error) {
    // Starts from the defaults, so nothing from an earlier parse remains. After an error the
    // options met before it stay set.
    options = PlatformOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Split at the first equals sign, so "--config=a=b.ini" gives the name --config and the
        // value "a=b.ini". Words without the leading dashes are left whole.
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        // Options that take a value accept "--name value" and "--name=value".
        auto take = [&](std::string& out) {
            // An attached value wins even when it is empty, as in "--config=", and the next word
            // is then left alone. Callers that cannot use an empty value test for it themselves.
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            // Moves the loop's own index, so the value is not read again as an option. It is taken
            // whatever it looks like, even with leading dashes.
            out = argv[++i];
            return true;
        };
        // For options that are simply on or off: "--headless=1" is an error, not a way of
        // switching it on. It sets error itself, so callers only have to return.
        auto flag = [&](bool& target, bool to) {
            if (hasValue) {
                error = arg + " takes no value";
                return false;
            }
            target = to;
            return true;
        };
        std::string v;
        uint64_t n = 0;
        // Help and version end the parse at once: later words are not looked at, but a mistake
        // before them is still reported.
        if (arg == "--help" || arg == "-h") {
            return OptionsResult::Help;
        } else if (arg == "--version") {
            return OptionsResult::Version;
        } else if (arg == "--headless") {
            if (!flag(options.headless, true))
                return OptionsResult::Error;
        } else if (arg == "--realtime") {
            if (!flag(options.realtime, true))
                return OptionsResult::Error;
        } else if (arg == "--verdict-json") {
            if (!flag(options.verdictJson, true))
                return OptionsResult::Error;
        } else if (arg == "--stats") {
            if (!flag(options.stats, true))
                return OptionsResult::Error;
        } else if (arg == "--fullscreen") {
            // flag() needs a bool to write to; this one is thrown away, and the call serves to
            // refuse an attached value.
            bool on = false;
            if (!flag(on, true))
                return OptionsResult::Error;
            options.fullscreen = true;
        } else if (arg == "--no-sound") {
            bool off = false;
            if (!flag(off, true))
                return OptionsResult::Error;
            options.sound = false;
        } else if (arg == "--volume") {
            // take() has to run first, since it fills v. A later --volume replaces an earlier one,
            // as with the other options that store a value.
            if (!take(v) || !ParseNumber(v, 100, n)) {
                error = "--volume needs a number from 0 to 100";
                return OptionsResult::Error;
            }
            options.volume = static_cast<int>(n);
        } else if (arg == "--text") {
            if (!take(v) || (v != "clean" && v != "original")) {
                error = "--text needs clean or original";
                return OptionsResult::Error;
            }
            options.textClean = v == "clean";
        } else if (arg == "--config") {
            if (!take(v) || v.empty()) {
                error = "--config needs a file name";
                return OptionsResult::Error;
            }
            options.configPath = v;
        } else if (arg == "--no-vsync") {
            bool off = false;
            if (!flag(off, true))
                return OptionsResult::Error;
            options.vsync = false;
        } else if (arg == "--script") {
            if (!take(v) || v.empty()) {
                error = "--script needs a file name";
                return OptionsResult::Error;
            }
            options.scriptPath = v;
        } else if (arg == "--dir") {
            if (!take(v) || v.empty()) {
                error = "--dir needs a directory";
                return OptionsResult::Error;
            }
            options.gameDir = v;
        } else if (arg == "--playback" && !hasValue &&
                   (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)) {
            // Reached when --playback is the last word or is followed by another "--" option,
            // which the loop then reads as usual. "--playback=" has an attached, empty value, so
            // it goes on to the next branch and fails there for want of a file name.
            options.listReplays = true;  // no file: list the kept ones
        } else if (arg == "--record" || arg == "--playback" || arg == "--playback-dir") {
            if (!take(v) || v.empty()) {
                error =
                    arg + (arg == "--playback-dir" ? " needs a directory" : " needs a file name");
                return OptionsResult::Error;
            }
            (arg == "--record"     ? options.recordPath
             : arg == "--playback" ? options.playbackPath
                                   : options.playbackDir) = v;
        } else if (arg == "--daily") {
            if (!flag(options.daily, true))
                return OptionsResult::Error;
        } else if (arg == "--board") {
            if (!take(v)) {
                error = "--board needs an address";
                return OptionsResult::Error;
            }
            // An empty address is not refused by take(), so BoardUrlProblem decides on it; an
            // empty answer from it means the address is accepted.
            if (const std::string problem = BoardUrlProblem(v); !problem.empty()) {
                error = "--board " + v + ": " + problem;
                return OptionsResult::Error;
            }
            options.board = v;
        } else if (arg == "--submit") {
            if (!take(v) || v.empty()) {
                error = "--submit needs a file name";
                return OptionsResult::Error;
            }
            options.submitPath = v;
        } else if (arg == "--seed") {
            if (!take(v) || !ParseNumber(v, std::numeric_limits<uint32_t>::max(), n)) {
                error = "--seed needs a number from 0 to 4294967295";
                return OptionsResult::Error;
            }
            // Zero is a valid seed: the later tests ask whether a seed was given, not whether it
            // is nonzero.
            options.seed = static_cast<uint32_t>(n);
        } else if (arg == "--scale") {
            // ParseNumber has only an upper limit, so zero is refused here.
            if (!take(v) || !ParseNumber(v, 16, n) || n == 0) {
                error = "--scale needs a number from 1 to 16";
                return OptionsResult::Error;
            }
            options.scale = static_cast<int>(n);
        } else if (arg == "--view") {
            if (!take(v) || (v != "full" && v != "play")) {
                error = "--view needs full or play";
                return OptionsResult::Error;
            }
            options.viewFull = v == "full";
        } else {
            // Shows the word as typed, with any "=value" part that was split off arg. No value has
            // been taken in this branch, so i still points at it.
            error = "unknown option " + std::string(argv[i]);
            return OptionsResult::Error;
        }
    }
    if (!options.scriptPath.empty() && !options.headless) {
        error = "--script needs --headless";
        return OptionsResult::Error;
    }
    // A playback takes its seed from the recording, and is not recorded again.
    if (!options.playbackPath.empty() && (!options.recordPath.empty() || options.seed)) {
        // With both --seed and --record given, the message names --seed.
        error =
            std::string("--playback cannot be used with ") + (options.seed ? "--seed" : "--record");
        return OptionsResult::Error;
    }
    // Must stay below the playback test above, which takes any seed in options for one the player
    // typed. Together with --seed or --playback the day's seed would contradict the one asked for
    // or recorded.
    if (options.daily) {
        if (options.seed || !options.playbackPath.empty()) {
            error = std::string("--daily cannot be used with ") +
                    (options.seed ? "--seed" : "--playback");
            return OptionsResult::Error;
        }
        // Stored as if typed, so PlatformSeed needs no case for --daily. The day is fixed here,
        // and a game running past midnight UTC keeps its seed.
        options.seed = DailySeed(UtcDay(std::time(nullptr)));
    }
    if (!options.playbackDir.empty() && options.playbackPath.empty()) {
        error = "--playback-dir needs --playback";
        return OptionsResult::Error;
    }
    return OptionsResult::Run;
}

// Created on the first call and shared by reference from then on, so a change made through it is
// seen by PlatformGetOptions and PlatformSeed.
PlatformOptions& MutableOptions() {
    static PlatformOptions options;
    return options;
}

const PlatformOptions& PlatformGetOptions() {
    return MutableOptions();
}

uint32_t PlatformSeed() {
    if (MutableOptions().seed)
        return *MutableOptions().seed;
    // Without a seed the clock is read on each call, so calls in different seconds give different
    // numbers.
    return static_cast<uint32_t>(std::time(nullptr));
}
