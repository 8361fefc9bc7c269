// Every command-line option, once: --help, the manual page's option list and
// the README's option table are all made from this table, so they cannot
// drift apart (plimbo_options_doc prints the two documents' sections, and
// the docs_agree_with_help test compares them with the files).
#pragma once

#include <span>
#include <string>

struct OptionDoc {
    const char* name;      // "--scale"
    const char* argument;  // "N", "FILE", "full|play"; empty for a flag
    // --help's text, one line per '\n', each at most 57 columns so the
    // whole line fits an 80-column terminal.
    const char* help;
    const char* man;     // roff lines of the manual page's entry
    const char* readme;  // the README table's cell (Markdown, one line)
};

// In the order --help and both documents list them.
std::span<const OptionDoc> OptionDocs();

// --help's lines for the options: "  --name ARG" then the help text at
// column 22.
std::string OptionHelpLines();

// The manual page's OPTIONS section, from ".SH OPTIONS" to the next section.
std::string OptionManSection();

// The README's option table, from its header row to its last row.
std::string OptionReadmeTable();
