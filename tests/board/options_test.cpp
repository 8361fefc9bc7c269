// plimbo-board's options: both forms of a value, the number parser's limits,
// the settings file, and --help made from the same table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "board/options.h"
#include "tests/support/game_copy.h"

namespace {

namespace fs = std::filesystem;

// argv for the parser, from words.
bool Parse(std::vector<std::string> words, BoardSettings& s, BoardCommand& command,
           std::string& error) {
    // The parser expects the program's own name first, as in a real argv. It goes in before the
    // pointers are taken, because an insert may move the strings.
    words.insert(words.begin(), "plimbo-board");
    std::vector<char*> argv;
    // The loop takes references, since the pointers must lead into words itself, which outlives
    // the call. A copy here would leave them dangling.
    for (std::string& w : words)
        argv.push_back(w.data());
    return ParseBoardArguments(argv, s, command, error);
}

TEST(BoardOptions, CommandLineForms) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        std::string errorHas;  // when !ok
    };
    // The port's limit is tried on both sides, 65535 and 65536. "9e3" starts with a digit but is
    // refused whole, and the long run of nines must fail and not wrap round into range. "--port="
    // has an empty value while "--port" alone has none, so their messages differ.
    const Case cases[] = {
        {{"--port", "9000"}, true, ""},
        {{"--port=9000"}, true, ""},
        {{"--port=65535"}, true, ""},
        {{"--port", "65536"}, false, "--port needs a number from 0 to 65535"},
        {{"--port", "-1"}, false, "--port needs a number"},
        {{"--port", "9e3"}, false, "--port needs a number"},
        {{"--port="}, false, "--port needs a number"},
        {{"--port", "99999999999999999999999"}, false, "--port needs a number"},
        {{"--workers", "0"}, false, "--workers needs a number from 1 to 256"},
        {{"--port"}, false, "--port needs a value (N)"},
        {{"--version=yes"}, false, "--version takes no value"},
        {{"--bogus", "1"}, false, "unknown option --bogus"},
        {{"--playback-env", "NOEQUALS"}, false, "--playback-env needs NAME=VALUE"},
        {{"--playback-env=A=1", "--playback-env", "B=2"}, true, ""},
    };
    for (const Case& c : cases) {
        // Settings are fresh for each case, because --playback-env adds to a list and would carry
        // over.
        BoardSettings s;
        BoardCommand command{};
        std::string error;
        std::ostringstream what;
        for (const std::string& w : c.words)
            what << w << ' ';
        EXPECT_EQ(Parse(c.words, s, command, error), c.ok) << what.str() << error;
        if (!c.ok) {
            // Part of the message is enough, so wording around it may change. Cases that pass
            // leave errorHas empty and never get here.
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << what.str() << error;
        }
    }
    BoardSettings s;
    BoardCommand command{};
    std::string error;
    ASSERT_TRUE(Parse({"--port=9000", "--listen", "::1", "--memory-mb=2", "--deadline", "7",
                       "--playback-env=A=1", "--playback-env", "B=2"},
                      s, command, error))
        << error;
    EXPECT_EQ(command, BoardCommand::Run);
    EXPECT_EQ(s.http.port, 9000);
    EXPECT_EQ(s.http.address, "::1");
    // Megabytes are kept as bytes: 2 << 20 is 2097152. The deadline below goes from seconds to
    // milliseconds, 7 to 7000.
    EXPECT_EQ(s.board.verifier.memoryBytes, uint64_t{2} << 20);
    EXPECT_EQ(s.board.verifier.deadlineMs, 7000);
    // A repeated option adds to the list in the order given, in either form.
    EXPECT_EQ(s.board.verifier.environment, (std::vector<std::string>{"A=1", "B=2"}));
    // --help answers whatever else is on the line.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--port=x", "-h"}, {"--help", "--bogus"}}) {
        // Reset each time, or the Help left by the first line would let the second pass unearned.
        command = BoardCommand::Run;
        EXPECT_TRUE(Parse(words, s, command, error)) << error;
        EXPECT_EQ(command, BoardCommand::Help);
    }
}

class BoardSettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("board-options-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The fixed name board.conf matters: the refusals below look for it, with a line number, in
    // the error text.
    std::string Write(const std::string& text) {
        const fs::path p = dir_ / "board.conf";
        test_support::WriteBytes(p, text);
        return p.string();
    }
    fs::path dir_;
};

TEST_F(BoardSettingsFile, ReadsEveryFormAndTheCommandLineWins) {
    // The lines cover a comment, a blank line, spaces around name and value, no spaces at all, and
    // a carriage return that must not end up in the address.
    const std::string path = Write(
        "# a comment\n"
        "\n"
        "  port = 9100  \n"
        "listen=0.0.0.0\r\n"
        "workers = 3\n"
        "playback-env = A=1\n");
    BoardSettings s;
    BoardCommand command{};
    std::string error;
    // The file is read first wherever --config stands.
    ASSERT_TRUE(Parse({"--port", "9200", "--config", path}, s, command, error)) << error;
    EXPECT_EQ(s.http.port, 9200);
    EXPECT_EQ(s.http.address, "0.0.0.0");
    EXPECT_EQ(s.workers, 3);
    EXPECT_EQ(s.board.verifier.environment, std::vector<std::string>{"A=1"});
}

TEST_F(BoardSettingsFile, RefusesWhatItWouldIgnore) {
    struct Case {
        std::string text;
        std::string errorHas;
    };
    // Lines count from 1, so bogus on the second gives "board.conf:2". A # after a value is part
    // of the value, which makes "80 # inline" no number. "help" lacks an = just as "port" does,
    // yet it is refused for its name: options that only suit the command line are no settings.
    const Case cases[] = {
        {"port = 9100\nbogus = 1\n", "board.conf:2: no setting \"bogus\""},
        {"port = 70000\n", "board.conf:1: --port needs a number from 0 to 65535"},
        {"port\n", "board.conf:1: port needs \"= value\""},
        {"port = 80 # inline\n", "--port needs a number"},
        {"config = other.conf\n", "no setting \"config\""},
        {"help\n", "no setting \"help\""},
    };
    for (const Case& c : cases) {
        BoardSettings s;
        std::string error;
        EXPECT_FALSE(ReadBoardSettingsFile(Write(c.text), s, error)) << c.text;
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.text << " -> " << error;
    }
    BoardSettings s;
    std::string error;
    EXPECT_FALSE(ReadBoardSettingsFile((dir_ / "missing.conf").string(), s, error));
}

TEST(BoardOptions, HelpListsEveryOptionWithinEightyColumns) {
    const std::string help = BoardHelp();
    for (const BoardOption& option : BoardOptionTable()) {
        // Its name whole: then its argument or text, or (a long name) the line's end.
        const std::string named = std::string("  ") + option.name;
        // The space or newline after the name stops a longer option that begins the same way from
        // standing in for this one.
        EXPECT_TRUE(help.find(named + ' ') != std::string::npos ||
                    help.find(named + '\n') != std::string::npos)
            << option.name;
        // A flag has an empty argument text and every other kind has one. The pointer is read
        // directly, so the table must not hold null there.
        EXPECT_EQ(option.kind == OptionKind::Flag, *option.argument == '\0') << option.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST(BoardOptions, TheShippedSettingsFileAndManualKnowEveryOption) {
    const std::string source = PLIMBO_SOURCE_DIR;
    const std::string conf = test_support::ReadBytes(source + "/dist/plimbo-board.conf");
    const std::string man = test_support::ReadBytes(source + "/dist/plimbo-board.8");
    for (const BoardOption& option : BoardOptionTable()) {
        const std::string name = std::string(option.name).substr(2);
        std::string roff;  // "--a-b" as the manual writes it: \-\-a-b
        roff = "\\-\\-" + name;
        EXPECT_NE(man.find(roff), std::string::npos) << option.name;
        // These three must be in the manual but are not looked for in the settings file.
        if (name == "help" || name == "version" || name == "config")
            continue;
        // A setting counts whether live or commented out as "# name". The newline in front ties
        // the match to a line's start, so a setting on the file's very first line would not be
        // found.
        const bool given = conf.find("\n" + name + " ") != std::string::npos ||
                           conf.find("\n# " + name + " ") != std::string::npos ||
                           conf.find("\n# " + name + "\n") != std::string::npos;
        EXPECT_TRUE(given) << option.name << " is not in dist/plimbo-board.conf";
    }
    // As shipped it is taken whole.
    BoardSettings s;
    std::string error;
    EXPECT_TRUE(ReadBoardSettingsFile(source + "/dist/plimbo-board.conf", s, error)) << error;
    // One known value shows that the file's live lines were read, which success alone would not.
    EXPECT_EQ(s.database, "/var/lib/plimbo-board/board.sqlite");
}

}  // namespace
