// The board's own check of a submitted recording, beside the game's reader
// on the same bytes. The check decides what never reaches a playback, so it
// must not refuse what the game would play whole; and what it lets through
// it must have read as a recording at least that far.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/recording_check.h"
#include "port/record/record_format.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& words) {
    std::fprintf(stderr, "finding: %s (%s)\n", what, words.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Recording read;
    const RecordRead game = ReadRecording(bytes, read);
    const RecordingCheck any = CheckRecording(bytes, "");
    if (game == RecordRead::Ok && any.status != 0)
        Finding("the board refuses a recording the game reads whole", any.words);
    if (any.status != 0 && any.status != 400)
        Finding("a check without a version refuses otherwise than 400", any.words);
    if (any.status == 0 && game == RecordRead::Refused &&
        read.damage.find("no real session") != std::string::npos)
        Finding("the board passes what no real session holds", read.damage);
    if (game == RecordRead::Ok && any.seed != read.header.seed)
        Finding("the board reads another seed", any.words);
    // With a version: the game's own passes, another is refused, never both.
    const RecordingCheck same = CheckRecording(bytes, any.programVersion);
    if (same.status != any.status)
        Finding("the program version's own recording is judged otherwise", same.words);
    if (any.status == 0 && CheckRecording(bytes, any.programVersion + "x").status != 422)
        Finding("another program version passes", any.programVersion);
    return 0;
}
