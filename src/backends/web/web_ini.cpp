/*
 * Reads settings text line by line and hands each name and value to the caller's handler together
 * with the section last seen. ini_parse_stream strips a line, skips it if blank or a comment, then
 * takes it as a section or a setting. A malformed line, or a handler returning 0, is noted but
 * does not stop the loop, so later settings still arrive.
 */
#include <cstring>
#include <string>

#include "ini.h"

bool ini_allow_multiline = false;

namespace {

std::string Strip(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A ';' after a blank starts a comment that runs to the end of the line.
std::string WithoutComment(const std::string& s) {
    // Starting at 1 keeps a ';' right after the sign in the value; "a;b ;c" is cut to "a;b ".
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == ';' && (s[i - 1] == ' ' || s[i - 1] == '\t'))
            return s.substr(0, i);
    }
    return s;
}

}  // namespace

int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
    constexpr int kMaxLine = 200;  // as the system reader: longer lines come in pieces
    char buffer[kMaxLine];
    std::string section;
    int line = 0;
    int firstError = 0;
    while (reader(buffer, kMaxLine, stream) != nullptr) {
        ++line;
        std::string text = buffer;
        // A UTF-8 byte order mark would otherwise hide a '[' or join the first name.
        if (line == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        text = Strip(text);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        bool ok = true;
        if (text[0] == '[') {
            const size_t end = text.find(']');
            ok = end != std::string::npos;
            if (ok)
                section = Strip(text.substr(1, end - 1));
        } else {
            const size_t sign = text.find_first_of("=:");
            ok = sign != std::string::npos && sign > 0;
            if (ok) {
                const std::string name = Strip(text.substr(0, sign));
                const std::string value = Strip(WithoutComment(text.substr(sign + 1)));
                ok = handler(user, section.c_str(), name.c_str(), value.c_str()) != 0;
            }
        }
        if (!ok && firstError == 0)
            firstError = line;
    }
    return firstError;
}
