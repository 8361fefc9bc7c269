// What the recorder (record_recording.cpp), the player
// (record_playback.cpp) and the session that starts either one
// (record_session.cpp) share; only those three include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/backend.h"
#include "machine/hooks.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/record/record.h"
#include "port/record/record_format.h"
#include "port/record/record_session.h"

namespace record_session {

inline constexpr uint64_t kPieceNanos = 250000000;
// The files the game reads that decide how a session goes.
inline constexpr const char* kDataFiles[] = {"data/settings.ini", "data/scores.dat"};
inline constexpr uint8_t kEscape = 0x01;
inline constexpr const char* kSessionPrefix = ".session";

// The game's summary now, its state as a recording holds it, and the digest
// a recording checks. Here, not in a file of their own, so that the three
// files never call each other in a loop.
inline GameSummary Summary() {
    GameSummary s;
    if (auto summarise = GameSummariser(); summarise != nullptr)
        summarise(s);
    return s;
}

inline RecordState StateOf(const GameSummary& s) {
    return {s.mode, s.score, s.timeLeft, s.lives, s.level};
}

// The digest of the game as it is now, with the picture on show: the end
// of a session (ended by a quit if one was delivered) or of a kept game.
inline RecordDigest DigestNow(bool endedByQuit) {
    const GameSummary s = Summary();
    RecordDigest d;
    d.state = StateOf(s);
    d.entryMode = s.entryMode;
    d.entryPlace = s.entryPlace;
    d.entryName = s.entryName;
    d.pictureHash = HashShownPicture();
    d.endedByQuit = endedByQuit;
    return d;
}

inline RecordDigest DigestNow() {
    return DigestNow(QuitDelivered());
}

struct KeyEvent {
    uint8_t scanCode;
    bool down;
    char typed;
};

// A word of a kept recording's file name.
std::string FileWord(std::string text);

// --record PATH (or, with path "", only in memory for the board), kept
// recordings, and --playback.
int StartRecording(const PlatformBackend& backend, const std::string& path, int fd = -1);
void StartKeeping(const PlatformBackend& backend);
int StartPlayback(const PlatformBackend& backend, const PlatformOptions& options);

}  // namespace record_session
