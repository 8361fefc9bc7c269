/*
 * Holds the command-line options as rows of constant text and renders them in three formats: the
 * --help lines, the manual page's section and the README's table. ParseOptions reads the same rows
 * for an option's name and whether it takes a value, so an edit here changes the parser as well as
 * the documents. Each row has a separate text for each format, copied without escaping, so it must
 * already be written in that format's markup; the functions add headings, layout and line ends.
 * Rows come out in the order they stand in the table.
 */
#include "port/settings/options_table.h"

#include <array>

namespace {

// clang-format off
constexpr std::array kOptions{
    OptionDoc{
        .name = "--help", .argument = "",
        .help = "show this help and exit",
        .man = "Show a summary of the options, keys and files, and exit.",
        .readme = "show the options and exit"},
    OptionDoc{
        .name = "--version", .argument = "",
        .help = "show the version and exit",
        .man = "Show the version and exit.",
        .readme = "show the version and exit"},
    OptionDoc{
        .name = "--scale", .argument = "N",
        .help = "starting window size, N times 320 x 240 (default 3;\n"
                "less when the screen is smaller)",
        .man = "Start with a window N times 320 \\(mu 240 pixels (1 to 16, default 3; less\n"
               "when the screen is smaller).\n"
               "The window can be resized down to 320 \\(mu 240 and always shows the picture\n"
               "at a whole multiple of its size.",
        .readme = "starting window size, N times 320 × 240 (1 to 16, default 3; less when the "
                  "screen is smaller)"},
    OptionDoc{
        .name = "--fullscreen", .argument = "",
        .help = "start in desktop fullscreen (Alt+Enter or F11 toggles)",
        .man = "Start in desktop fullscreen.",
        .readme = "start in desktop fullscreen (Alt+Enter or F11 toggles)"},
    OptionDoc{
        .name = "--no-vsync", .argument = "",
        .help = "present without waiting for the display's refresh",
        .man = "Present frames without waiting for the display's refresh.",
        .readme = "present frames without waiting for the display's refresh"},
    OptionDoc{
        .name = "--view", .argument = "full|play",
        .help = "show the whole page, or the 320 x 240 play area (default)",
        .man = "Show the whole 640 \\(mu 480 page, or only the 320 \\(mu 240 play area (default).",
        .readme = "show the whole 640 × 480 page, or only the 320 × 240 play area (default)"},
    OptionDoc{
        .name = "--dir", .argument = "DIR",
        .help = "play in game folder DIR (made and filled when missing)",
        .man = "Play in the game folder DIR, created and filled from the installed copy when\n"
               "missing (see FILES).",
        .readme = "play in the game folder DIR, made and filled from the installed copy when "
                  "missing"},
    OptionDoc{
        .name = "--no-sound", .argument = "",
        .help = "no sound effects (M turns them on and off while playing)",
        .man = "No sound effects.",
        .readme = "no sound effects (M turns them on and off while playing)"},
    OptionDoc{
        .name = "--volume", .argument = "N",
        .help = "sound volume from 0 to 100 (default 70)",
        .man = "Sound volume from 0 to 100 (default 70).",
        .readme = "sound volume from 0 to 100 (default 70)"},
    OptionDoc{
        .name = "--text", .argument = "clean|original",
        .help = "clean: the game's texts in the 8 x 8 set, so lines do\n"
                "not overlap; original: the 8 x 16 set (default)",
        .man = ".B clean\n"
               "draws the game's texts in the 8 \\(mu 8 set so that no lines overlap;\n"
               ".B original\n"
               "(the default) keeps the 8 \\(mu 16 look.",
        .readme = "`clean` draws the game's texts in the 8 × 8 set so that no lines overlap; "
                  "`original` (default) keeps the game's own 8 × 16 look"},
    OptionDoc{
        .name = "--config", .argument = "FILE",
        .help = "read and keep the settings in FILE (default\n"
                "$XDG_CONFIG_HOME/plimbo/plimbo.ini; headless: none)",
        .man = "Read and keep the settings in\n"
               ".I FILE\n"
               "instead of\n"
               ".IR ~/.config/plimbo/plimbo.ini ;\n"
               "a headless run reads none without it.",
        .readme = "read the settings from FILE and keep them there, instead of "
                  "`~/.config/plimbo/plimbo.ini` (a headless run reads none without this)"},
    OptionDoc{
        .name = "--seed", .argument = "N",
        .help = "seed of the random generator (default: time of day)",
        .man = "Seed the random generator (0 to 4294967295), so the same seed builds the same\n"
               "levels.",
        .readme = "seed the random generator (0 to 4294967295), so the same seed builds the "
                  "same levels"},
    OptionDoc{
        .name = "--daily", .argument = "",
        .help = "play today's daily challenge: the level of the UTC day,\n"
                "every game, the same for everyone that day",
        .man = "Play today's daily challenge: every game the level of the UTC day, the same\n"
               "for everyone that day.",
        .readme = "play today's daily challenge: every game the level of the day (UTC), the "
                  "same for everyone that day"},
    OptionDoc{
        .name = "--board", .argument = "URL",
        .help = "send each completed game to the score board\n"
                "at URL (http:// or https://; over the settings' board)",
        .man = "Send each completed game to the score board at\n"
               ".I URL\n"
               ".RB ( http://\n"
               "or\n"
               ".BR https:// )\n"
               "for this run, over the\n"
               ".B board\n"
               "setting. Nothing is sent anywhere without one.",
        .readme = "send each completed game to the score board at URL (`http://` "
                  "or `https://`), for this run, over the `board` setting"},
    OptionDoc{
        .name = "--submit", .argument = "FILE",
        .help = "send a kept recording to the board, print its answer",
        .man = "Send a kept recording to the board and print its answer; status 0 when the\n"
               "board took it, 1 when it refused it or could not be reached, 2 when there is\n"
               "no board or the file cannot be read.",
        .readme = "send a kept recording to the board (`--board URL` or the `board` setting) "
                  "and print its answer; status 0 when the board took it, 1 when it refused "
                  "it or could not be reached, 2 when there is no board or the file cannot "
                  "be read"},
    OptionDoc{
        .name = "--headless", .argument = "",
        .help = "run without a window, on a virtual clock",
        .man = "Run without a window, on a virtual clock.",
        .readme = "run without a window, on a virtual clock"},
    OptionDoc{
        .name = "--script", .argument = "FILE",
        .help = "headless input script (wait, press, release, tap, type,\n"
                "screenshot; one command a line, '#' comments)",
        .man = "Headless input script: one command a line\n"
               ".RB ( wait\n"
               ".IR MS ,\n"
               ".B press\n"
               ".IR KEY ,\n"
               ".B release\n"
               ".IR KEY ,\n"
               ".B tap\n"
               ".IR KEY ,\n"
               ".B type\n"
               ".IR TEXT ,\n"
               ".B screenshot\n"
               ".IR FILE ),\n"
               ".B #\n"
               "starting a comment.",
        .readme = "headless input script: one command a line (`wait MS`, `press KEY`, "
                  "`release KEY`, `tap KEY`, `type TEXT`, `screenshot FILE`), `#` starts a "
                  "comment"},
    OptionDoc{
        .name = "--realtime", .argument = "",
        .help = "headless on the real clock instead of the virtual one",
        .man = "Run a headless script on the real clock.",
        .readme = "run a headless script on the real clock"},
    OptionDoc{
        .name = "--stats", .argument = "",
        .help = "print measured rates on standard error at exit",
        .man = "Print measured rates on standard error when the program ends.",
        .readme = "print measured rates on standard error when the program ends"},
    OptionDoc{
        .name = "--record", .argument = "FILE",
        .help = "record the session into FILE, to play back later",
        .man = "Record the session into\n"
               ".IR FILE ,\n"
               "to play it back later.",
        .readme = "record the session into FILE (in a window or headless), to play it back "
                  "later"},
    OptionDoc{
        .name = "--playback", .argument = "FILE",
        .help = "play a recorded session back and check it reproduced\n"
                "(Tab held: 4 x as fast, P: pause); without FILE, list\n"
                "the kept recordings\n"
                "(headless: as fast as it goes; in a window: at its pace,\n"
                "Esc ends it); it runs in a scratch folder",
        .man = "Play a recorded session back and say whether it reproduced; headless as fast\n"
               "as it goes, in a window at the recorded pace, marked Replay (Tab held plays it\n"
               "four times as fast, P pauses, Esc ends it; the outcome shows on the picture\n"
               "at the end). Without\n"
               ".I FILE\n"
               "it lists the kept recordings (mode, score, name, date). It runs in a\n"
               "scratch folder, so the high scores stay as they are. Status 1 when the game\n"
               "went another way, 2 for a damaged recording or one of another version.",
        .readme = "play a recorded session back and say whether it reproduced (`verified: "
                  "One Screen, score 4135`); headless as fast as it goes, in a window at the "
                  "recorded pace (Tab held: four times as fast, P pauses, Esc ends it); it "
                  "runs in a scratch folder, so your scores stay as they are; without FILE it "
                  "lists the kept recordings"},
    OptionDoc{
        .name = "--playback-dir", .argument = "DIR",
        .help = "play back in DIR instead, keeping what the game writes",
        .man = "Play back in\n"
               ".I DIR\n"
               "instead, keeping what the game writes there.",
        .readme = "play back in DIR instead, keeping what the game writes there"},
    OptionDoc{
        .name = "--verdict-json", .argument = "",
        .help = "after a verified playback, print what it proved as one\n"
                "line of JSON (for the board server)",
        .man = "After a verified playback, also print what it proved as one line of JSON\n"
               "(the best table entry's mode, score and name, the seed, the span of the\n"
               "recording's clock), for the board server.",
        .readme = "after a verified playback, also print what it proved as one line of JSON "
                  "(the best table entry's mode, score and name, the seed, the span of the "
                  "recording's clock); the board server reads it"},
};
// clang-format on

constexpr size_t kHelpColumn = 22;  // where --help's texts start

// What a value looks like in the option's heading: a choice of words is
// literal, anything else a placeholder.
bool IsChoice(const std::string& argument) {
    // Picks the value's font in OptionManSection: "full|play" has the bar and is a choice, "DIR"
    // and "N" have none and are placeholders. A placeholder must therefore not contain '|'.
    return argument.find('|') != std::string::npos;
}

// roff reads a plain '-' as a hyphen; an option's dashes must stay minus signs.
std::string RoffDashes(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // "--no-vsync" becomes "\-\-no\-vsync". The dash is the one character treated: a backslash
        // or a leading dot would pass through and be read by roff, so this suits option names and
        // not running text.
        if (c == '-')
            out += '\\';
        out += c;
    }
    return out;
}

// "--scale N", or "--help" for a flag.
std::string Heading(const OptionDoc& option) {
    // Shared by the help and the README. The manual page builds its own heading, because name and
    // value stand in different fonts there.
    std::string heading = option.name;
    // An empty argument marks a flag. It gets no space after its name, as that would count towards
    // the help column's width and show inside the README's code span.
    if (*option.argument != '\0')
        heading += std::string(" ") + option.argument;
    return heading;
}

}  // namespace

std::span<const OptionDoc> OptionDocs() {
    // The span points into a constant array that lasts as long as the program, so callers may keep
    // it, or pointers to its rows as ParseOptions does. That parser looks at argument[0], so a
    // flag's argument has to be an empty string and never null.
    return kOptions;
}

std::string OptionHelpLines() {
    std::string out;
    for (const OptionDoc& option : kOptions) {
        // The two leading blanks belong to the heading and so count in the widths below: "
        // --scale N" is 11 characters long and gets 11 blanks to reach column 22.
        const std::string heading = "  " + Heading(option);
        // The test that follows keeps at least two blanks between heading and text. "
        // --playback-dir DIR" is exactly 20 characters and still fits, with two blanks after it; "
        // --text clean|original" is 23 and sends its text to the next line. Without the test, 22 -
        // 23 would wrap round in unsigned arithmetic and ask for an impossibly long string.
        out += heading;
        // A heading too long for its column has its text on the next lines.
        if (heading.size() + 2 > kHelpColumn)
            out += "\n" + std::string(kHelpColumn, ' ');
        else
            out += std::string(kHelpColumn - heading.size(), ' ');
        // Copied one character at a time so that a line break inside the text is followed by the
        // column's indent, which puts "less when the screen is smaller" under the first line of
        // --scale. A row's help must not end in a line break itself, or a line of 22 blanks would
        // follow it.
        for (const char* c = option.help; *c != '\0'; ++c) {
            out += *c;
            if (*c == '\n')
                out += std::string(kHelpColumn, ' ');
        }
        // Ends the row, since the help texts carry no final line break.
        out += '\n';
    }
    return out;
}

std::string OptionManSection() {
    // This opening is roff already, with its dashes escaped by hand, as it does not go through
    // RoffDashes. The .BI request sets its words in bold and italic by turns and joins them
    // without blanks, so the line reads --name=value with a full stop after it.
    std::string out =
        ".SH OPTIONS\n"
        "Options that take a value also accept the form\n"
        ".BI \\-\\-name= value .\n";
    for (const OptionDoc& option : kOptions) {
        const std::string argument = option.argument;
        // The .TP request takes the next line of text as the entry's tag and indents what comes
        // after, so the heading has to be exactly one line and follow directly.
        out += ".TP\n";
        // A flag is simply bold. With a value, .BI and .BR drop the blanks between their words, so
        // the value is quoted with a blank inside the quotes. --scale gives .BI \-\-scale " N",
        // with N in italics; --view gives .BR \-\-view " full|play", with the choice upright. The
        // value does not go through RoffDashes, so a dash in it would stay a plain one.
        if (argument.empty())
            out += ".B " + RoffDashes(option.name) + "\n";
        else
            out += std::string(IsChoice(argument) ? ".BR " : ".BI ") + RoffDashes(option.name) +
                   " \" " + argument + "\"\n";
        // Copied as it stands, so a line of the text that begins with a dot acts as a roff
        // request, as .B does in the --text row. The line break added here is needed: the next .TP
        // is a request only at the start of a line.
        out += std::string(option.man) + "\n";
    }
    return out;
}

std::string OptionReadmeTable() {
    // Markdown needs the second line, the row of dashes, to take these lines as a table; the
    // option rows must then follow without an empty line between them.
    std::string out = "| Option | Does |\n|---|---|\n";
    for (const OptionDoc& option : kOptions) {
        // A '|' inside a cell would end it.
        std::string cell;
        // The escape is needed even though the heading goes inside backticks, as the row is split
        // into cells before code spans are read: --view becomes "--view full\|play" and shows
        // without the backslash. The heading is a temporary, which the range-for keeps alive until
        // the loop ends.
        for (const char c : Heading(option)) {
            if (c == '|')
                cell += '\\';
            cell += c;
        }
        // The readme text is not escaped like the heading. A '|' in it would start another cell
        // and a line break would end the row, so it has to be a single line without either.
        // Backticks in it work as usual, as the --text row shows with its two words.
        out += "| `" + cell + "` | " + option.readme + " |\n";
    }
    return out;
}
