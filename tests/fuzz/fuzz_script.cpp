// The headless script parser on arbitrary text. Beyond not crashing: a
// script it accepts has its actions in time order, none after the end, an
// end within the clock's range and no more key events than its text can
// ask for; a script it refuses names a line the text has.
//
// The parser's source is compiled into this target itself: the platform
// sources are left out of the fuzzers' coverage feedback, and the parser is
// the one part of them that reads input.
#include <algorithm>
#include <string>

#include "src/port/script.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Script script;
    const std::string error = ParseScript(text, script);
    if (!error.empty()) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        size_t line = 0;
        if (error.rfind("line ", 0) != 0 || std::sscanf(error.c_str(), "line %zu:", &line) != 1 ||
            line < 1 || line > lines) {
            std::fprintf(stderr, "finding: refusal without a line of the text: %s\n",
                         error.c_str());
            std::abort();
        }
        return 0;
    }
    if (script.endNanos > (uint64_t{1} << 62)) {
        std::fprintf(stderr, "finding: the script ends past the clock's range\n");
        std::abort();
    }
    uint64_t last = 0;
    for (const ScriptAction& a : script.actions) {
        if (a.atNanos < last || a.atNanos > script.endNanos) {
            std::fprintf(stderr, "finding: actions out of time order\n");
            std::abort();
        }
        last = a.atNanos;
    }
    // Each character of the text gives at most two key events ("type").
    if (script.actions.size() > 2 * text.size() + 2) {
        std::fprintf(stderr, "finding: more actions than the text can ask for\n");
        std::abort();
    }
    return 0;
}
