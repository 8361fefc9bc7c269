// plimbo-board's options, once: the command line, --help and the settings
// file (--config) are all read through this one table, so an option added
// here is taken in every form at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/http_server.h"

// Everything the options decide, before the server starts.
struct BoardSettings {
    HttpServerOptions http;
    BoardOptions board;
    std::string database;  // "": the default SQLite file
    std::string web = "build-web";
    std::string workDir;  // "": a new scratch folder, removed at exit
    int workers = 0;      // 0: chosen by the store
    bool accessLog = true;
};

enum class OptionKind {
    Flag,    // no value
    Text,    // any value (the option checks it)
    Number,  // a decimal number in [min, max]
};

struct BoardOption {
    const char* name;  // "--port"
    OptionKind kind;
    const char* argument;  // "N", "FILE"; "" for a flag
    uint64_t min;          // Number only
    uint64_t max;
    // --help's text, one line per '\n', each at most 56 columns so the whole
    // line fits an 80-column terminal.
    const char* help;
    // Takes the value: text as given, number its value for a Number. Returns
    // "" or what is wrong with the value.
    std::string (*apply)(BoardSettings& settings, const std::string& text, uint64_t number);
};

// In the order --help lists them.
std::span<const BoardOption> BoardOptionTable();

// --help's whole text.
std::string BoardHelp();

enum class BoardCommand { Run, Help, Version };

// Reads argv into settings: "--name value" and "--name=value" alike; a
// --config FILE is read first, so the command line has the last word.
// False with error set (a line fit for standard error, without "\n").
bool ParseBoardArguments(std::span<char* const> args, BoardSettings& settings,
                         BoardCommand& command, std::string& error);

// A settings file: "name = value" a line, or "name" alone for a flag, the
// name without its dashes; blank lines and lines starting with '#' are
// skipped. Any fault is an error (a server with a setting it ignored is
// worse than one that did not start).
bool ReadBoardSettingsFile(const std::string& path, BoardSettings& settings, std::string& error);

// Decimal digits only, at most max.
bool ParseBoardNumber(const std::string& text, uint64_t max, uint64_t& value);

// Where plimbo-board finds what it was not told: the game beside this
// program, the game folder with artwork, the SQLite file in the user's data.
std::string BoardProgramDir();
std::string DefaultBoardProgram();
std::string DefaultBoardGameDir();
std::string DefaultBoardDatabase();
