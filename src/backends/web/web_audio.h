// Sound in the page: Web Audio pulls the samples of the shared mixer from
// the page's own thread, started by the first key, tap or click (browsers
// keep sound off until the player does something on the page).
#pragma once

#include "backends/services.h"

bool WebOpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user);
void WebCloseAudio();
// A sound was asked for: output stopped for a silence starts again.
void WebAudioQueued();
