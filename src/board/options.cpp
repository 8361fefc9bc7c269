/*
 * Turns the command line and an optional settings file into BoardSettings, and finds defaults for
 * the paths the user left out. One table describes each option: its name, kind, range, help text
 * and a function that stores its value. The help, the command line and the settings file all work
 * from that table, so a new entry appears in all three. Values from either source go through
 * Apply, which checks numbers before storing them. Settings files are applied first and the
 * command line after them, so the later value wins.
 */
#include "board/options.h"

#include "board/client_address.h"

#include <strings.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "port/record/record_format.h"

#ifndef PLIMBO_INSTALL_DATA_DIR
#define PLIMBO_INSTALL_DATA_DIR ""
#endif
#ifndef PLIMBO_INSTALL_GAME
#define PLIMBO_INSTALL_GAME ""
#endif

namespace fs = std::filesystem;

namespace {

using S = BoardSettings;
using T = const std::string&;

// "largest recording taken (default N)", N the limit the game's own
// playback reads up to, so the two cannot drift apart.
constexpr auto kMaxRecordingHelp = [] {
    constexpr std::string_view kBefore = "largest recording taken (default ";
    // Zeroed, so the text ends in a NUL and data() can serve as a C string. The words take 33
    // characters, a number at most 20 and the bracket one: 54 of the 64.
    std::array<char, 64> text{};
    size_t at = 0;
    for (const char c : kBefore)
        text[at++] = c;
    char digits[20] = {};
    size_t count = 0;
    // Digits come out last first, so 120 is stored as 0, 2, 1 and copied backwards below. The test
    // of count makes a zero still give one digit.
    for (uint64_t n = kRecordMaxBytes; n != 0 || count == 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0)
        text[at++] = digits[--count];
    text[at++] = ')';
    return text;
}();

// clang-format off
const BoardOption kOptions[] = {
    {"--help", OptionKind::Flag, "", 0, 0,
     "show this help and exit",
     [](S&, T, uint64_t) { return std::string(); }},
    {"--version", OptionKind::Flag, "", 0, 0,
     "show the version and exit",
     [](S&, T, uint64_t) { return std::string(); }},
    {"--config", OptionKind::Text, "FILE", 0, 0,
     "read these options from FILE first, \"name = value\" a\n"
     "line (the command line has the last word)",
     [](S&, T, uint64_t) { return std::string(); }},
    {"--listen", OptionKind::Text, "ADDRESS", 0, 0,
     "address to listen on (default 127.0.0.1)",
     [](S& s, T v, uint64_t) { s.http.address = v; return std::string(); }},
    {"--port", OptionKind::Number, "N", 0, 65535,
     "port (default 8080; 0: any free one)",
     [](S& s, T, uint64_t n) { s.http.port = static_cast<uint16_t>(n); return std::string(); }},
    {"--database", OptionKind::Text, "DB", 0, 0,
     "a SQLite file (default\n"
     "$XDG_DATA_HOME/plimbo/board.sqlite) or postgresql://...",
     [](S& s, T v, uint64_t) { s.database = v; return std::string(); }},
    {"--web", OptionKind::Text, "DIR", 0, 0,
     "the built web page to serve (default build-web)",
     [](S& s, T v, uint64_t) { s.web = v; return std::string(); }},
    {"--program", OptionKind::Text, "FILE", 0, 0,
     "the game that verifies (default: plimbo-headless or\n"
     "plimbo beside this program, else the installed game)",
     [](S& s, T v, uint64_t) {
         // Made absolute against the folder the board was started in, so the path still holds when
         // it is used from another one.
         s.board.verifier.program = fs::absolute(v).string();
         return std::string();
     }},
    {"--game-dir", OptionKind::Text, "DIR", 0, 0,
     "the game folder whose graphics/ the playback draws with",
     [](S& s, T v, uint64_t) {
         s.board.verifier.gameDir = fs::absolute(v).string();
         return std::string();
     }},
    {"--work-dir", OptionKind::Text, "DIR", 0, 0,
     "where scratch folders of playbacks go (default: a new\n"
     "folder in $TMPDIR)",
     [](S& s, T v, uint64_t) { s.workDir = fs::absolute(v).string(); return std::string(); }},
    {"--workers", OptionKind::Number, "N", 1, 256,
     "playbacks at once on this server (default: 1 with\n"
     "SQLite, one a core with PostgreSQL)",
     [](S& s, T, uint64_t n) { s.workers = static_cast<int>(n); return std::string(); }},
    {"--max-recording", OptionKind::Number, "BYTES", 1, uint64_t{64} << 20,
     kMaxRecordingHelp.data(),
     [](S& s, T, uint64_t n) { s.board.maxRecordingBytes = n; return std::string(); }},
    {"--submissions-per-minute", OptionKind::Number, "N", 0, 1000000,
     "submissions from one client (default 30; 0: no limit)",
     [](S& s, T, uint64_t n) {
         s.board.submissionsPerMinute = static_cast<double>(n);
         return std::string();
     }},
    {"--sessions-per-minute", OptionKind::Number, "N", 0, 1000000,
     "sessions for one client (default 30; 0: no limit)",
     [](S& s, T, uint64_t n) {
         s.board.sessionsPerMinute = static_cast<double>(n);
         return std::string();
     }},
    {"--table-reads-per-minute", OptionKind::Number, "N", 0, 1000000,
     "table reads from the store for one client (default\n"
     "600; 0: no limit)",
     [](S& s, T, uint64_t n) {
         s.board.tableReadsPerMinute = static_cast<double>(n);
         return std::string();
     }},
    {"--keep-days", OptionKind::Number, "N", 1, 100000,
     "keep every recording this many days, then only those\n"
     "in a table's best 100 (default 30)",
     [](S& s, T, uint64_t n) { s.board.keepDays = static_cast<int>(n); return std::string(); }},
    {"--queue-limit", OptionKind::Number, "N", 1, 1000000,
     "recordings waiting or playing, all servers of the\n"
     "database (default 64); past it a submission is 503",
     [](S& s, T, uint64_t n) {
         s.board.jobLimits.queued = static_cast<int64_t>(n);
         return std::string();
     }},
    {"--queue-per-client", OptionKind::Number, "N", 1, 1000000,
     "of them from one client (default 4)",
     [](S& s, T, uint64_t n) {
         s.board.jobLimits.perClient = static_cast<int64_t>(n);
         return std::string();
     }},
    {"--cpu-per-client", OptionKind::Number, "SECONDS", 1, 1000000,
     "playback CPU time one client's recordings may take\n"
     "in a minute (default 30)",
     [](S& s, T, uint64_t n) {
         // Kept in milliseconds, the unit BoundJob adds up: the default of 30 seconds is 30000.
         s.board.jobLimits.cpuMsPerMinute = static_cast<int64_t>(n) * 1000;
         return std::string();
     }},
    {"--http-threads", OptionKind::Number, "N", 1, 256,
     "threads answering connections (default 4)",
     [](S& s, T, uint64_t n) { s.http.threads = static_cast<unsigned>(n); return std::string(); }},
    {"--connection-limit", OptionKind::Number, "N", 1, 100000,
     "open connections at most (default 512)",
     [](S& s, T, uint64_t n) {
         s.http.connectionLimit = static_cast<unsigned>(n);
         return std::string();
     }},
    {"--per-address-limit", OptionKind::Number, "N", 0, 100000,
     "open connections from one client (default 32)",
     [](S& s, T, uint64_t n) {
         s.http.perAddressLimit = static_cast<unsigned>(n);
         return std::string();
     }},
    {"--timeout", OptionKind::Number, "SECONDS", 1, 3600,
     "idle connections are cut off after this (default 15)",
     [](S& s, T, uint64_t n) {
         s.http.timeoutSeconds = static_cast<unsigned>(n);
         return std::string();
     }},
    {"--head-timeout", OptionKind::Number, "SECONDS", 1, 3600,
     "a request's head must be whole this long after its\n"
     "connection opened or the last answer (default 10)",
     [](S& s, T, uint64_t n) {
         s.http.headTimeoutSeconds = static_cast<unsigned>(n);
         return std::string();
     }},
    {"--trusted-proxy", OptionKind::Text, "ADDR[,ADDR...]", 0, 0,
     "proxies in front of the board (addresses or CIDR\n"
     "ranges): only from these is the client read from\n"
     "the forwarding header (default: none)",
     [](S& s, T v, uint64_t) {
         std::string error;
         return ParseAddressRanges(v, s.http.trustedProxies, error) ? std::string() : error;
     }},
    {"--forwarded-header", OptionKind::Text, "NAME", 0, 0,
     "the header the proxies set: X-Forwarded-For (default)\n"
     "or Forwarded",
     [](S& s, T v, uint64_t) {
         // Compared without regard to case, as HTTP header names are.
         if (strcasecmp(v.c_str(), "X-Forwarded-For") != 0 && strcasecmp(v.c_str(), "Forwarded") != 0)
             return std::string("needs X-Forwarded-For or Forwarded");
         // Only the choice between the two syntaxes is kept, not the name as typed.
         s.http.forwardedSyntax = strcasecmp(v.c_str(), "Forwarded") == 0;
         return std::string();
     }},
    {"--no-access-log", OptionKind::Flag, "", 0, 0,
     "no line per request on standard output",
     [](S& s, T, uint64_t) { s.accessLog = false; return std::string(); }},
    {"--cpu-seconds", OptionKind::Number, "N", 1, 3600,
     "CPU time of one playback (default 30)",
     [](S& s, T, uint64_t n) {
         s.board.verifier.cpuSeconds = static_cast<int>(n);
         return std::string();
     }},
    {"--memory-mb", OptionKind::Number, "N", 0, uint64_t{1} << 20,
     "address space of one playback (default 1024; 0: none)",
     [](S& s, T, uint64_t n) { s.board.verifier.memoryBytes = n << 20; return std::string(); }},
    {"--deadline", OptionKind::Number, "SECONDS", 1, 3600,
     "real time of one playback (default 60)",
     [](S& s, T, uint64_t n) {
         // The largest value, 3600 seconds, is 3600000 ms and fits an int.
         s.board.verifier.deadlineMs = static_cast<int>(n * 1000);
         return std::string();
     }},
    {"--allow-weaker-sandbox", OptionKind::Flag, "", 0, 0,
     "start where the playback's sandbox lacks a part (no\n"
     "Landlock, no system call filter); said at start and\n"
     "in /api/health",
     [](S& s, T, uint64_t) { s.board.verifier.allowWeakerSandbox = true; return std::string(); }},
    {"--playback-env", OptionKind::Text, "NAME=VALUE", 0, 0,
     "given to every playback (tests, measurements); may be\n"
     "given more than once",
     [](S& s, T v, uint64_t) {
         // An equals sign in first place would mean an empty name. An empty value, as in A=, is
         // accepted.
         if (v.find('=') == std::string::npos || v[0] == '=')
             return std::string("needs NAME=VALUE");
         // Added to the list instead of replacing it, so variables from a settings file come
         // before those of the command line.
         s.board.verifier.environment.push_back(v);
         return std::string();
     }},
};
// clang-format on

constexpr size_t kHelpColumn = 22;  // where --help's texts start

// Matches the whole name with its dashes; abbreviations are not recognised. The pointer leads into
// the static table, so ParseBoardArguments can keep it between its passes.
const BoardOption* Find(const std::string& name) {
    for (const BoardOption& option : kOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// The value checked against the option's kind and taken; "" or the error.
std::string Apply(const BoardOption& option, const std::string& value, BoardSettings& settings) {
    // Stays 0 for flags and texts, whose functions ignore it. For a number the range is checked
    // before apply runs, so the narrowing casts in the table lose nothing; a new entry must keep
    // its maximum within its field's type.
    uint64_t n = 0;
    if (option.kind == OptionKind::Number &&
        (!ParseBoardNumber(value, option.max, n) || n < option.min))
        return std::string(option.name) + " needs a number from " + std::to_string(option.min) +
               " to " + std::to_string(option.max);
    // The option's own complaint has no name in it, so the name goes in front: "--playback-env
    // needs NAME=VALUE".
    const std::string why = option.apply(settings, value, n);
    return why.empty() ? why : std::string(option.name) + " " + why;
}

// These two are commands and store nothing. The command line stops at them, and a settings file
// may not contain them.
bool IsHelpOrVersion(const BoardOption& option) {
    return std::string(option.name) == "--help" || std::string(option.name) == "--version";
}

}  // namespace

std::span<const BoardOption> BoardOptionTable() {
    return kOptions;
}

std::string BoardHelp() {
    std::string out = "usage: plimbo-board [options]\n";
    for (const BoardOption& option : kOptions) {
        std::string heading = std::string("  ") + option.name;
        if (*option.argument != '\0')
            heading += std::string(" ") + option.argument;
        // At least two spaces part a heading from its text. "  --port N" is 10 characters and gets
        // 12 spaces to reach column 22; "  --max-recording BYTES" is 23 and sends its text to the
        // next line.
        out += heading;
        // A heading too long for its column has its text on the next line.
        if (heading.size() + 2 > kHelpColumn)
            out += "\n" + std::string(kHelpColumn, ' ');
        else
            out += std::string(kHelpColumn - heading.size(), ' ');
        // Copied by character so that each line break inside a help text is followed by the indent
        // of its column.
        for (const char* c = option.help; *c != '\0'; ++c) {
            out += *c;
            if (*c == '\n')
                out += std::string(kHelpColumn, ' ');
        }
        out += '\n';
    }
    out += "Options that take a value also take the form --name=value.\n";
    return out;
}

// Takes plain digits only: no sign, space or unit. Nineteen digits make at most
// 9999999999999999999, which fits 64 bits, so the sum cannot overflow; leading zeros count towards
// the nineteen. Text that is refused leaves value alone, but a number above max has already been
// written to it when false is returned.
bool ParseBoardNumber(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value <= max;
}

// Works in passes: collect the options, read the settings files, then apply the options. On false,
// error says why and settings may be partly changed, so the caller must not go on with them.
bool ParseBoardArguments(std::span<char* const> args, BoardSettings& settings,
                         BoardCommand& command, std::string& error) {
    command = BoardCommand::Run;
    // Read whole first, so --help answers even beside a faulty option and
    // the settings file is read before the options that override it.
    std::vector<std::pair<const BoardOption*, std::string>> given;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Split at the first equals sign, so --playback-env=A=b gives the value A=b.
        const size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
        const BoardOption* option = Find(name == "-h" ? "--help" : name);
        if (option == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        if (option->kind == OptionKind::Flag) {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value (" + option->argument + ")";
                return false;
            }
            // The next argument is the value whatever it looks like, even if it starts with
            // dashes.
            value = args[++i];
        }
        // Returns before anything is applied. Values are not checked until the last pass, so
        // "--port x --help" shows the help.
        if (IsHelpOrVersion(*option)) {
            command =
                std::string(option->name) == "--help" ? BoardCommand::Help : BoardCommand::Version;
            return true;
        }
        given.emplace_back(option, value);
    }
    // Several files are read in the order given, a later one overriding an earlier one.
    for (const auto& [option, value] : given) {
        if (std::string(option->name) == "--config" &&
            !ReadBoardSettingsFile(value, settings, error))
            return false;
    }
    // This pass meets --config again, but its function in the table does nothing.
    for (const auto& [option, value] : given) {
        error = Apply(*option, value, settings);
        if (!error.empty())
            return false;
    }
    return true;
}

// Reads one setting a line, named as on the command line but without the dashes. Each is applied
// as soon as it is read, so after an error the lines before it have already taken effect.
bool ReadBoardSettingsFile(const std::string& path, BoardSettings& settings, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the settings file " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const auto trim = [](const std::string& text) {
            // The carriage return is trimmed too, so a file with Windows line ends reads the same.
            const size_t from = text.find_first_not_of(" \t\r");
            if (from == std::string::npos)
                return std::string();
            return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
        };
        line = trim(line);
        // A # starts a comment only at the beginning of a line; further on it is part of the
        // value.
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        // With no equals sign the position is npos, and substr takes the whole line as the name.
        const std::string name = trim(line.substr(0, equals));
        const BoardOption* option = Find("--" + name);
        // Refusing config here keeps a settings file from naming another, or itself.
        if (option == nullptr || IsHelpOrVersion(*option) || name == "config") {
            error = where + "no setting \"" + name + "\"";
            return false;
        }
        // Both sides must agree: a flag stands alone on its line, as in "no-access-log", and the
        // other kinds need the equals sign, as in "port = 8080".
        if ((option->kind == OptionKind::Flag) != (equals == std::string::npos)) {
            error = where + name +
                    (option->kind == OptionKind::Flag ? " takes no value" : " needs \"= value\"");
            return false;
        }
        const std::string value = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
        const std::string why = Apply(*option, value, settings);
        if (!why.empty()) {
            error = where + why;
            return false;
        }
    }
    return true;
}

std::string BoardProgramDir() {
    std::error_code ec;
    // On Linux this link leads to the running program's file, however it was started. Where it
    // cannot be read, the current folder stands in.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string DefaultBoardProgram() {
    // Built beside the game; installed, the game is where it was installed.
    // The build's headless-only game first: it starts without loading SDL,
    // which is much of what a short playback costs.
    std::error_code ec;
    const fs::path headless = fs::path(BoardProgramDir()) / "plimbo-headless";
    if (fs::exists(headless, ec))
        return headless.string();
    const fs::path beside = fs::path(BoardProgramDir()) / "plimbo";
    // With no installed path built in, the path beside this program is returned even if nothing is
    // there, and main then names it when it cannot be run.
    if (fs::exists(beside, ec) || std::string(PLIMBO_INSTALL_GAME).empty())
        return beside.string();
    return PLIMBO_INSTALL_GAME;
}

std::string DefaultBoardGameDir() {
    std::error_code ec;
    // The first folder holding graphics/palette.bmp wins: the current one, then the one above the
    // program's, so /x for a program in /x/build, then the installed data. A folder that could not
    // be determined is empty and skipped.
    for (const fs::path& dir : {fs::current_path(ec), fs::path(BoardProgramDir()).parent_path(),
                                fs::path(PLIMBO_INSTALL_DATA_DIR)}) {
        if (!dir.empty() && fs::exists(dir / "graphics" / "palette.bmp", ec))
            return fs::absolute(dir).string();
    }
    return fs::absolute(".").string();
}

std::string DefaultBoardDatabase() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An XDG_DATA_HOME that is set but empty counts as unset, as the XDG rules ask.
    fs::path dir = data != nullptr && *data != '\0' ? fs::path(data)
                   : home != nullptr                ? fs::path(home) / ".local" / "share"
                                                    : fs::path(".");
    dir /= "plimbo";
    std::error_code ec;
    // SQLite creates a missing database file but not the folders above it. A failure is not
    // reported here and shows only when the file is opened.
    fs::create_directories(dir, ec);
    return (dir / "board.sqlite").string();
}
