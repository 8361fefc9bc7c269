// What the board can tell of a recording without playing it: its framing,
// checksums, header and the limits every real session keeps. A playback
// costs seconds of CPU; this costs a read of the bytes, so whatever it can
// refuse never waits in the queue nor takes a worker.
#pragma once

#include <cstdint>
#include <string>

struct RecordingCheck {
    int status = 0;     // 0: worth playing; else the answer's status
    std::string words;  // why not
    std::string programVersion;
    uint32_t seed = 0;
};

// acceptedVersion: the program version whose runs rank ("" takes any).
RecordingCheck CheckRecording(const std::string& bytes, const std::string& acceptedVersion);
