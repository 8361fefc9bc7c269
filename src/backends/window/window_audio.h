// Sound output of the window back end: the game thread asks, the main
// thread (which owns SDL) opens and closes the device.
#pragma once

#include "backends/services.h"
#include "backends/window/window_state.h"

namespace window_backend {

// Game thread: open or close the device, waiting for the main thread's
// answer; a sound was queued.
bool OpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user);
void CloseAudio();
void AudioQueued();

// Main thread: answer the game thread's request (under the exchange lock),
// rest the device through silence and wake it for a sound (outside the lock,
// which the game thread takes for every frame), close it for good.
void ServeAudio(AudioRequest& request);
void ServeAudioRest();
void CloseAudioDevice();

}  // namespace window_backend
