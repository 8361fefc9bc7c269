// Recording a session and playing one back. Both sit on the input tap, the
// one place where the game's flow is handed clock readings and key events,
// so they work the same whatever back end runs the game.
//
// Recording writes a piece about every quarter of a second of play, each
// with one write(2): a game killed at any moment leaves a file that plays
// back to its last whole piece. Playback reads the whole file first (it is
// small) and refuses it before anything runs when its start is unusable.
#include "port/record/record_session.h"

#include <filesystem>

#include "machine/clock.h"
#include "machine/hooks.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/board_client/board.h"
#include "port/record/record.h"
#include "port/record/record_format.h"
#include "port/settings/in_force.h"
#include "port/settings/options.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif
#include "port/record/record_session_internal.h"

using namespace record_session;

int StartRecordedGame(const PlatformBackend& backend) {
    const PlatformOptions& options = PlatformGetOptions();
    if (!options.playbackPath.empty())
        return StartPlayback(backend, options);
    if (!options.recordPath.empty())
        return StartRecording(backend, options.recordPath);
    // Headless runs are scripts, not players' games, unless they were given
    // a settings file of their own.
    const bool played = std::string(backend.name) != "headless" || !options.configPath.empty();
    if (played && PortSettings().keepReplays)
        StartKeeping(backend);
    // A board needs the recording of each game it is sent, kept or not.
    if (BoardInUse() && InputTap() == nullptr)
        StartRecording(backend, "");
    return 0;
}
