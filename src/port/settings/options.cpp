/*
 * Turns argv into a PlatformOptions or one line of error, and owns the options the rest of the
 * program reads. ParseOptions looks each argument up in two tables that must agree: the option
 * docs tell whether it takes a value, kActions what the value must be and where it goes. A row's
 * action writes straight into the options, and CombinationProblem judges them together after the
 * loop, so after any result but Run they may be half filled. MutableOptions holds the one object
 * behind PlatformGetOptions and PlatformSeed; it has no lock, so it must be filled before other
 * threads read it.
 */
#include "port/settings/options.h"

#include <array>
#include <cctype>
#include <ctime>
#include <limits>
#include <vector>

#include "machine/platform.h"
#include "port/board_client/board.h"
#include "port/settings/daily_seed.h"
#include "port/settings/options_table.h"

namespace {

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // Ten digits are enough for 4294967295, the largest max used here, and cannot overflow 64
    // bits: at most 9999999999 is built up before the range check. Leading zeros count too, so the
    // eleven characters of "00000000005" are refused.
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can
        // be. Signs, spaces and points fail here as well, so "-5" and "1.5" are no numbers.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max;
}

}  // namespace

std::string UtcDay(int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    std::tm day{};
    // Fills our own struct, not one shared by the whole process. 86399 gives "1970-01-01" and
    // 86400 "1970-01-02".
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

namespace {

// What each option of the table does with its value. The names and whether
// an option takes a value come from the table (options_table.cpp), so the
// parser and the documents cannot disagree on either; each row here says
// what the value must be ("needs") and where it goes.
struct OptionAction {
    const char* name;
    const char* needs;  // the error's words: "--scale needs <needs>"
    // "" when taken, else why not (the whole error line).
    std::string (*apply)(PlatformOptions& o, const std::string& value);
};

// A value check that failed, in the row's own words.
constexpr const char* kNeeds = "needs";

// Both ends are included. n can hold the number read even when it is refused ("250" as a volume
// leaves 250 there), so the returned text alone tells whether it counts.
std::string Number(const std::string& value, uint64_t min, uint64_t max, uint64_t& n) {
    return ParseNumber(value, max, n) && n >= min ? "" : kNeeds;
}

std::string Named(const std::string& value, std::string& out) {
    // An empty path stands for "not given" in PlatformOptions, so "--config=" has to be an error
    // instead of passing for no option at all.
    if (value.empty())
        return kNeeds;
    out = value;
    return "";
}

// clang-format off
constexpr std::array kActions{
    OptionAction{"--help", "", nullptr},
    OptionAction{"--version", "", nullptr},
    OptionAction{"--headless", "", [](PlatformOptions& o, const std::string&) { o.headless = true; return std::string(); }},
    OptionAction{"--realtime", "", [](PlatformOptions& o, const std::string&) { o.realtime = true; return std::string(); }},
    OptionAction{"--verdict-json", "", [](PlatformOptions& o, const std::string&) { o.verdictJson = true; return std::string(); }},
    OptionAction{"--stats", "", [](PlatformOptions& o, const std::string&) { o.stats = true; return std::string(); }},
    OptionAction{"--fullscreen", "", [](PlatformOptions& o, const std::string&) { o.fullscreen = true; return std::string(); }},
    OptionAction{"--no-sound", "", [](PlatformOptions& o, const std::string&) { o.sound = false; return std::string(); }},
    OptionAction{"--no-vsync", "", [](PlatformOptions& o, const std::string&) { o.vsync = false; return std::string(); }},
    OptionAction{"--daily", "", [](PlatformOptions& o, const std::string&) { o.daily = true; return std::string(); }},
    OptionAction{"--volume", "a number from 0 to 100", [](PlatformOptions& o, const std::string& v) {
        uint64_t n = 0;
        std::string e = Number(v, 0, 100, n);
        o.volume = static_cast<int>(n);
        return e; }},
    OptionAction{"--scale", "a number from 1 to 16", [](PlatformOptions& o, const std::string& v) {
        uint64_t n = 0;
        std::string e = Number(v, 1, 16, n);
        o.scale = static_cast<int>(n);
        return e; }},
    OptionAction{"--seed", "a number from 0 to 4294967295", [](PlatformOptions& o, const std::string& v) {
        uint64_t n = 0;
        std::string e = Number(v, 0, std::numeric_limits<uint32_t>::max(), n);
        o.seed = static_cast<uint32_t>(n);
        return e; }},
    OptionAction{"--text", "clean or original", [](PlatformOptions& o, const std::string& v) {
        // "original" stores false, which still counts as given and so overrides a file that says
        // clean. A wrong word stores false too, but its error ends the parse.
        o.textClean = v == "clean";
        return std::string(v == "clean" || v == "original" ? "" : kNeeds); }},
    OptionAction{"--view", "full or play", [](PlatformOptions& o, const std::string& v) {
        o.viewFull = v == "full";
        return std::string(v == "full" || v == "play" ? "" : kNeeds); }},
    OptionAction{"--config", "a file name", [](PlatformOptions& o, const std::string& v) { return Named(v, o.configPath); }},
    OptionAction{"--script", "a file name", [](PlatformOptions& o, const std::string& v) { return Named(v, o.scriptPath); }},
    OptionAction{"--dir", "a directory", [](PlatformOptions& o, const std::string& v) { return Named(v, o.gameDir); }},
    OptionAction{"--record", "a file name", [](PlatformOptions& o, const std::string& v) { return Named(v, o.recordPath); }},
    OptionAction{"--playback", "a file name", [](PlatformOptions& o, const std::string& v) { return Named(v, o.playbackPath); }},
    OptionAction{"--playback-dir", "a directory", [](PlatformOptions& o, const std::string& v) { return Named(v, o.playbackDir); }},
    OptionAction{"--submit", "a file name", [](PlatformOptions& o, const std::string& v) { return Named(v, o.submitPath); }},
    OptionAction{"--board", "an address", [](PlatformOptions& o, const std::string& v) {
        // A whole error line goes back instead of kNeeds, so ParseOptions passes it on unchanged
        // with the reason in it.
        if (const std::string problem = BoardUrlProblem(v); !problem.empty())
            return "--board " + v + ": " + problem;
        o.board = v;
        return std::string(); }},
};
// clang-format on

const OptionAction* ActionOf(const std::string& name) {
    for (const OptionAction& action : kActions)
        if (name == action.name)
            return &action;
    return nullptr;
}

// What the options asked for together, checked once all are read.
std::string CombinationProblem(PlatformOptions& options) {
    if (!options.scriptPath.empty() && !options.headless)
        return "--script needs --headless";
    // A playback takes its seed from the recording, and is not recorded again.
    if (!options.playbackPath.empty() && (!options.recordPath.empty() || options.seed))
        return std::string("--playback cannot be used with ") +
               (options.seed ? "--seed" : "--record");
    if (options.daily) {
        // Asked before the seed is set below, or the day's own seed would pass for a --seed given
        // by the player.
        if (options.seed || !options.playbackPath.empty())
            return std::string("--daily cannot be used with ") +
                   (options.seed ? "--seed" : "--playback");
        // The seed is made from the stored day, so both rest on one reading of the clock and agree
        // even around midnight.
        options.dailyDay = UtcDay(std::time(nullptr));
        options.seed = DailySeed(options.dailyDay);
    }
    // --playback without a file leaves playbackPath empty, so it does not satisfy this.
    if (!options.playbackDir.empty() && options.playbackPath.empty())
        return "--playback-dir needs --playback";
    return "";
}

}  // namespace

bool OptionHasAction(const std::string& name) {
    return ActionOf(name) != nullptr;
}

std::vector<std::string> OptionActionNames() {
    std::vector<std::string> names;
    for (const OptionAction& action : kActions)
        names.emplace_back(action.name);
    return names;
}

OptionsResult ParseOptions(int argc, char** argv, PlatformOptions& options, std::string& error) {
    // Nothing of an earlier parse remains. Within one parse a repeated option overwrites its
    // value: "--scale 2 --scale 4" gives 4.
    options = PlatformOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Options that take a value accept "--name value" and "--name=value".
        if (const size_t equals = arg.find('=');
            arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            // Split at the first '=', so the value may hold more of them: "--config=a=b.ini" names
            // the file a=b.ini.
            value = arg.substr(equals + 1);
            arg.resize(equals);
            hasValue = true;
        }
        if (arg == "-h")
            arg = "--help";
        const OptionDoc* doc = nullptr;
        for (const OptionDoc& row : OptionDocs())
            if (arg == row.name)
                doc = &row;
        const OptionAction* action = ActionOf(arg);
        // An option needs a row in both tables; one that is listed in a single table is unknown
        // here.
        if (doc == nullptr || action == nullptr) {
            error = "unknown option " + std::string(argv[i]);
            return OptionsResult::Error;
        }
        // Has to return before apply is called, as these two rows have none. Later arguments are
        // not looked at, while a mistake in an earlier one has already ended the parse.
        if (arg == "--help" || arg == "--version")
            return arg == "--help" ? OptionsResult::Help : OptionsResult::Version;
        const bool takesValue = doc->argument[0] != '\0';
        if (!takesValue && hasValue) {
            error = arg + " takes no value";
            return OptionsResult::Error;
        }
        const bool nextIsOption = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
        if (arg == "--playback" && !hasValue && nextIsOption) {
            options.listReplays = true;  // no file: list the kept ones
            continue;
        }
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                error = arg + " needs " + action->needs;
                return OptionsResult::Error;
            }
            // Taken whatever it looks like, and stepping i keeps the loop from reading it again as
            // an option: "--config --stats" names a file called --stats.
            value = argv[++i];
        }
        if (std::string problem = action->apply(options, value); !problem.empty()) {
            // "--scale 20" ends as "--scale needs a number from 1 to 16", put together from the
            // row's own words.
            error = problem == kNeeds ? arg + " needs " + action->needs : problem;
            return OptionsResult::Error;
        }
    }
    error = CombinationProblem(options);
    return error.empty() ? OptionsResult::Run : OptionsResult::Error;
}

PlatformOptions& MutableOptions() {
    static PlatformOptions options;
    return options;
}

const PlatformOptions& PlatformGetOptions() {
    return MutableOptions();
}

uint32_t PlatformSeed() {
    // The optional is tested, not its number, so a seed of 0 counts as given. --daily arrives here
    // too, through the seed CombinationProblem stored. Without either, the clock's seconds are
    // used, so calls at different seconds give different seeds.
    if (MutableOptions().seed)
        return *MutableOptions().seed;
    return static_cast<uint32_t>(std::time(nullptr));
}
