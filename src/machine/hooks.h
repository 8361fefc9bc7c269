// Hooks for what is built on top of the game and needs the machine: sound
// output, recorded games and the port's own keys and exit report. The back
// end in use serves them; headless there is no sound device, and a recorder
// works the same on every back end.
#pragma once

#include <cstdint>
#include <string>

// --- Sound -----------------------------------------------------------------

struct PlatformAudioFormat {
    int rate = 44100;   // frames per second
    int channels = 1;   // interleaved signed 16-bit samples
    int frames = 1024;  // frames per mix call, about
};
// Fills frames x channels samples. Runs on the sound device's own thread,
// never on the game's: take no lock the game may hold for long.
using PlatformAudioMix = void (*)(int16_t* samples, int frames, void* user);

// Starts sound output; false when there is none (headless, no device, or
// already open). Call from the game's flow.
bool PlatformOpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user);
// Stops it; after the return mix is not called again.
void PlatformCloseAudio();
// A sound was queued for mix: output that rests in a silence (the page's)
// starts again. Call from the game's flow.
void PlatformAudioQueued();

// --- Recorded games --------------------------------------------------------

// What the game's flow is given, at the one place it is given: each
// PlatformWait's clock reading and each key event as a poll first sees it.
struct PlatformInputTap {
    // Recording. Told at the end of every wait the clock reading that
    // PlatformNanos holds until the next wait ends, and every key event as it
    // is delivered (to the key handler, or as a typed key without one).
    void (*waitEnded)(uint64_t nanos) = nullptr;
    void (*keySeen)(uint8_t scanCode, bool down, char typed) = nullptr;
    // Replay. When set, each wait's reading comes from here instead of the
    // clock, and the key events for it are delivered by calling feed; the
    // back end's own key events are dropped (a closed window still quits).
    uint64_t (*replayWait)(void (*feed)(uint8_t scanCode, bool down, char typed)) = nullptr;
    // Both. Called by PlatformFlushTyped after its drain: a recording learns
    // that the keys seen since the last wait were seen by this flush; a
    // replay delivers the keys the recorded flush saw by calling feed.
    void (*flushed)(void (*feed)(uint8_t scanCode, bool down, char typed)) = nullptr;
    // Replay. Told each key event of the back end's that was dropped (Esc
    // ends a playback in a window).
    void (*keyDropped)(uint8_t scanCode, bool down) = nullptr;
    // Both. Told what each question "was the focus lost?" of the game's
    // would answer; returns the answer the game gets (a replay's is the
    // recorded one, whatever the window does meanwhile).
    bool (*focusPolled)(bool lost) = nullptr;
    // Replay. Whether this wait's page is shown: a playback for watching
    // hurries unseen through what comes before the game it is for.
    bool (*shown)() = nullptr;
};
// Installs a tap (nullptr: none). While one is installed PlatformNanos holds
// still between waits, so a recording has every reading the game saw.
void PlatformSetInputTap(const PlatformInputTap* tap);

// --- The port --------------------------------------------------------------

// What the port does on the machine's own paths. Each member may be empty.
struct PlatformPortHooks {
    // Every key event as the game's flow receives it, before the game does
    // (mute and screenshot keys act here); true: the port took it (its
    // options screen), and the game does not see it.
    bool (*keyDelivered)(uint8_t scanCode, bool down, bool handlerInstalled) = nullptr;
    // A key event was posted, from any thread (sound output wakes on it).
    void (*keyPosted)() = nullptr;
    // On every exit path after the exit hooks, before the text screen comes
    // back (settings not yet written are written). True when that failed:
    // an exit with status 0 then ends with status 1.
    bool (*ending)() = nullptr;
    // The line printed on standard error as the process ends, "" for none
    // (--stats). Taken once, when the game ends, before the window closes.
    std::string (*finalReport)() = nullptr;
};
// Installs them (nullptr: none). The port does so as it starts.
void PlatformSetPortHooks(const PlatformPortHooks* hooks);
