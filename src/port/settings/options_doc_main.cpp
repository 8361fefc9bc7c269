// plimbo_options_doc: prints the manual page's OPTIONS section (--man) or
// the README's option table (--readme) as the option table makes them, for
// the check that the files hold exactly that and for pasting after a change.
#include <cstdio>
#include <cstring>
#include <string>

#include "port/settings/options_table.h"

int main(int argc, char** argv) {
    std::string text;
    if (argc == 2 && std::strcmp(argv[1], "--man") == 0) {
        text = OptionManSection();
    } else if (argc == 2 && std::strcmp(argv[1], "--readme") == 0) {
        text = OptionReadmeTable();
    } else {
        std::fputs("usage: plimbo_options_doc --man|--readme\n", stderr);
        return 2;
    }
    return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
