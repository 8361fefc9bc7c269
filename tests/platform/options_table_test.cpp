// The option table that --help and the documents are made from.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "port/options.h"
#include "port/options_table.h"

namespace {

// A name in the table that the parser does not know would be documented but
// refused.
TEST(OptionsTableTest, ParserKnowsEveryListedOption) {
    for (const OptionDoc& option : OptionDocs()) {
        std::string name = option.name;
        std::string program = "plimbo";
        char* argv[] = {program.data(), name.data()};
        PlatformOptions o;
        std::string error;
        ParseOptions(2, argv, o, error);
        EXPECT_EQ(error.rfind("unknown option", 0), std::string::npos) << name << ": " << error;
    }
}

TEST(OptionsTableTest, HelpFitsAnEightyColumnTerminal) {
    std::istringstream lines(Usage("plimbo"));
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
