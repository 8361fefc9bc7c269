// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asked for. Filled by the program entry before the
// game starts.
struct PlatformOptions {
    bool headless = false;
    std::string scriptPath;        // --script FILE (headless only)
    bool realtime = false;         // --realtime: headless on the real clock
    std::optional<uint32_t> seed;  // --seed N
    bool stats = false;            // --stats
    std::string gameDir;           // --dir DIR
    // What the command line sets over the settings file: each is given on
    // the command line when it holds a value, and leaves the file's setting
    // in force when it does not.
    std::optional<int> scale;          // --scale N: starting window size
    std::optional<bool> fullscreen;    // --fullscreen
    std::optional<bool> vsync;         // --no-vsync: false
    std::optional<bool> viewFull;      // --view full|play: the whole page, or 320 x 240
    std::optional<bool> sound;         // --no-sound
    std::optional<int> volume;         // --volume N
    std::optional<bool> textClean;     // --text clean|original
    std::string configPath;            // --config FILE
    std::string recordPath;            // --record FILE
    std::string playbackPath;          // --playback FILE
    bool listReplays = false;          // --playback alone: list the kept recordings
    std::string playbackDir;           // --playback-dir DIR
    bool daily = false;                // --daily: today's (UTC) seed
    std::string dailyDay;              // and that day, "YYYY-MM-DD"
    std::optional<std::string> board;  // --board URL, over the settings' board
    std::string submitPath;            // --submit FILE

    // --verdict-json: what a verified playback proved, as one line of JSON.
    bool verdictJson = false;
};

// The options in force (all defaults until the program entry parsed them).
const PlatformOptions& PlatformGetOptions();
PlatformOptions& MutableOptions();

enum class OptionsResult { Run, Help, Version, Error };

// Fills options from argv; on Error, error says what was wrong.
OptionsResult ParseOptions(int argc, char** argv, PlatformOptions& options, std::string& error);

// Whether the parser has an action for an option of that name, and the
// names it has: the option table and the parser must list the same options.
bool OptionHasAction(const std::string& name);
std::vector<std::string> OptionActionNames();

// "YYYY-MM-DD", the UTC day of a time in seconds since 1970.
std::string UtcDay(int64_t seconds);

// Usage of every option (from the option table, options_table.h), for --help
// and after an error.
std::string Usage(const char* program);
