// The option table that --help and the documents are made from.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "port/settings/options.h"
#include "port/settings/options_table.h"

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

// Both ways: a row without an action would be documented but refused, and an
// action without a row would work but appear in no --help, manual or README.
TEST(OptionsTableTest, TableAndParserListTheSameOptions) {
    std::set<std::string> documented;
    for (const OptionDoc& option : OptionDocs()) {
        documented.insert(option.name);
        EXPECT_TRUE(OptionHasAction(option.name)) << option.name << " has no action";
    }
    for (const std::string& name : OptionActionNames())
        EXPECT_EQ(documented.count(name), 1u) << name << " is parsed but not in the table";
    EXPECT_EQ(documented.size(), OptionActionNames().size());
}

TEST(OptionsTableTest, HelpFitsAnEightyColumnTerminal) {
    std::istringstream lines(Usage("plimbo"));
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
