// The port's settings file and its write-back on arbitrary text. Beyond not
// crashing: whatever the file holds, writing changed settings into it gives
// a file that reads back with exactly those settings changed and every other
// setting as it was; writing nothing changes no byte.
//
// The write-back's source is compiled into this target itself: the port's
// sources are left out of the fuzzers' coverage feedback, and the editor is
// the part of them that takes a person's file apart.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/port/settings/config_edit.cpp"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "finding: %s\n--- file ---\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;  // the reader refuses such a file unread
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    const PortConfig was = ParseConfig(text, "fuzz.ini", warnings);
    if (EditConfigText(text, {}) != text)
        Finding("writing nothing changed the file", text);

    // Settings a player changes while playing, some to a line that goes.
    PortConfig now = was;
    now.fullscreen = !was.fullscreen;
    now.sound = size % 3 == 0 ? was.sound : !was.sound;
    now.volume = (was.volume + 37) % 101;
    now.textClean = !was.textClean;
    if (size % 2 == 0) {
        now.windowWidth = 1000 + static_cast<int>(size % 500);
        now.windowHeight = 800;
    } else {
        now.windowWidth = now.windowHeight = 0;
    }
    std::vector<ConfigLine> changes;
    const std::vector<ConfigLine> before = ConfigLines(was);
    const std::vector<ConfigLine> after = ConfigLines(now);
    for (size_t i = 0; i < before.size(); ++i) {
        if (!(before[i] == after[i]))
            changes.push_back(after[i]);
    }
    const std::string edited = EditConfigText(text, changes);
    warnings.clear();
    const PortConfig reread = ParseConfig(edited, "fuzz.ini", warnings);
    if (!(reread == now))
        Finding("the written settings did not read back", text);
    return 0;
}
