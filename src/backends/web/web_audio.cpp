// The page has one thread, and Debian's Emscripten runs no WebAssembly in an
// audio worklet: the browser asks for each block of samples on the page's
// thread (web_audio.js), between two turns of the game's flow, so the mixer
// and the game never run at once. The block is mixed here into 16-bit
// samples, as the desktop's device is fed.
#include "backends/web/web_audio.h"

#include <emscripten.h>

#include <cstdint>
#include <vector>

extern "C" {
int plimbo_web_audio_open(int rate, int frames);
void plimbo_web_audio_close();
void plimbo_web_audio_wake();
}

namespace {

struct Output {
    PlatformAudioMix mix = nullptr;
    void* user = nullptr;
    std::vector<int16_t> block;
};

Output output;

}  // namespace

bool WebOpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user) {
    if (format.channels != 1 || format.frames <= 0)
        return false;
    output.mix = mix;
    output.user = user;
    if (plimbo_web_audio_open(format.rate, format.frames) == 0) {
        output.mix = nullptr;
        return false;
    }
    return true;
}

void WebCloseAudio() {
    plimbo_web_audio_close();
    output.mix = nullptr;
}

void WebAudioQueued() {
    if (output.mix != nullptr)
        plimbo_web_audio_wake();
}

// The next frames samples, mixed; nullptr when there is nothing to mix.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* plimbo_web_audio_mix(int frames) {
    if (output.mix == nullptr || frames <= 0 || frames > 16384)
        return nullptr;
    output.block.resize(static_cast<size_t>(frames));
    output.mix(output.block.data(), frames, output.user);
    return output.block.data();
}
