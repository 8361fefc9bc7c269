// What a back end is: one record of functions that the shared services of the
// machine call, so that they never call a back end's file by name. A back end
// lives in a library of its own (backend_headless; backend_window, or in a
// browser build backend_web) and the program entry picks one from the list
// it was linked with. Only the machine, the port, the back ends (through
// backends/services.h) and tests include this.
#pragma once

#include <cstdint>
#include <string>

#include "machine/hooks.h"

// The command line (port/settings/options.h), which a back end may accept or not.
struct PlatformOptions;

struct PlatformBackend {
    const char* name = "";
    // True when the command line asks for this back end; the first back end
    // in the program's list that accepts the options runs.
    bool (*accepts)(const PlatformOptions& options) = nullptr;
    // Runs gameMain as the game's single flow of control. The game ends
    // through PlatformExit or PlatformFatal; the status returned is for a
    // back end that cannot start at all (a script that cannot be read).
    int (*run)(void (*gameMain)()) = nullptr;
    // The sleep inside PlatformWait: until deadline (a PlatformNanos time) or
    // until a key event or a quit request may have come, whichever is first.
    // A back end on a virtual clock advances the clock here instead. The
    // shared wait delivers the key events afterwards.
    void (*wait)(uint64_t deadline) = nullptr;
    // After the wait's key events were delivered: show the page when a new
    // picture is due. nullptr: nothing to show.
    void (*present)() = nullptr;
    // Ends the process once the exit hooks ran (a window hands this to the
    // thread that owns it). Never returns; nullptr: FinishProcess.
    void (*finish)(int status, const std::string& message, const std::string& detail) = nullptr;
    // Text input on (no key handler: keys are typed) or off (the game
    // installed a key handler and reads the keys themselves).
    void (*textInput)(bool on) = nullptr;
    // A game file was replaced on disk: what is stored changed (a browser
    // build makes it persistent).
    void (*storageChanged)(const std::string& path) = nullptr;
    // Sound output, as PlatformOpenAudio describes; nullptr: no sound.
    bool (*openAudio)(const PlatformAudioFormat& format, PlatformAudioMix mix,
                      void* user) = nullptr;
    void (*closeAudio)() = nullptr;
    // The window's size or fullscreen changed in the options, to
    // fullscreen or scale times 320 x 240. nullptr: from the next start.
    void (*windowChanged)(bool fullscreen, int scale) = nullptr;
    // A sound was queued (the game's flow): output that rests while silent
    // starts again. nullptr: the output never rests.
    void (*audioQueued)() = nullptr;
};

// The back ends. HeadlessBackend is in backend_headless; DisplayBackend is
// the one that shows the game to a player, defined by whichever of
// backend_window (a window) or backend_web (a browser page) is linked.
const PlatformBackend& HeadlessBackend();
const PlatformBackend& DisplayBackend();

// The back end in use; before any runs (unit tests), one on the virtual
// clock whose wait advances it by 1 ms. A back end may switch to a variant of
// itself (a window back end without a display). nullptr: that default.
void SetActiveBackend(const PlatformBackend* backend);
const PlatformBackend& ActiveBackend();

// The file layer calls this after a game file was replaced.
void PlatformStorageChanged(const std::string& path);

// The input tap installed, nullptr when none.
const PlatformInputTap* InputTap();

// The port's hooks installed (all empty when none).
const PlatformPortHooks& PortHooks();
