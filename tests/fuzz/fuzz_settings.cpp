// The settings reader on arbitrary bytes: each input ends in a video choice or
// in one of the reader's own reports, and bytes after a 1Ah change nothing.
#include <string>

#include "game/settings.h"
#include "tests/fuzz/text_file_fuzz.h"

namespace {

struct Outcome {
    bool read = false;
    int16_t videoChoice = 0;
    std::string message;
};

Outcome Read(std::string_view bytes) {
    textfuzz::WriteFile("data/settings.ini", bytes);
    Outcome outcome;
    try {
        outcome.videoChoice = ReadVideoChoice();
        outcome.read = true;
    } catch (const textfuzz::Fatal& fatal) {
        textfuzz::ExpectMessage(fatal, {"Input past end of file", "Overflow"});
        outcome.message = fatal.what();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const textfuzz::ScratchFolder folder("settings");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Outcome first = Read(bytes);
    const Outcome cut = Read(std::string(bytes) + "\x1a" + "\r\n 7 \r\n");
    if (first.read != cut.read || first.message != cut.message ||
        first.videoChoice != cut.videoChoice) {
        textfuzz::Finding("bytes after 1Ah changed what was read");
    }
    return 0;
}
