// Sound output, in a file of its own because it runs on three threads: the
// game thread asks for the device, the main thread opens and closes it (SDL
// is the main thread's), and SDL's device thread mixes. What the three
// share apart from the exchange is here and nowhere else.
#include "backends/window/window_audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace window_backend {
namespace {

// The open device and what it mixes with. Main thread, but for the mix
// function and its format, which the device thread reads while it is open.
struct Device {
    SDL_AudioDeviceID audio = 0;
    bool audioSystem = false;  // SDL's audio started, the device open or resting
    SDL_AudioSpec audioWant{};
    PlatformAudioMix mix = nullptr;
    void* mixUser = nullptr;
    int channels = 1;
};
Device device;

// SDL's device thread wakes for every buffer as long as the device is open,
// paused or not (a paused device is fed silence by SDL itself): at the menu
// that is about a hundred wakes a second to play nothing. So the device
// rests, closed, once a second and a half of what it played was silence
// with no sound asked for, and opens again at the next sound; the synth and
// the queue of requests live in the port, so a sound carries on across the
// rest and none is lost.
struct AudioRest {
    std::atomic<uint64_t> asked{0};     // sounds queued (game thread)
    std::atomic<bool> closing{false};   // the device thread stopped mixing
    std::atomic<bool> resting{false};   // closed for silence (main thread)
    uint64_t askedAtRest = 0;           // asked, when the device thread stopped
    int64_t silentFrames = 0;           // device thread only
    int64_t restAfter = 0;              // frames of silence before a rest
    std::atomic<int64_t> wokenAt{0};    // when the last sound was queued
    std::atomic<bool> firstMix{false};  // the first mix after a rest is due
};
AudioRest rest;

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sound: the device is opened and closed by the main thread, which owns SDL;
// the game thread waits for the answer.
bool AskAudio(AudioRequest::Kind kind, const PlatformAudioFormat& format, PlatformAudioMix mix,
              void* user) {
    Exchange& exchange = shared.exchange;
    std::unique_lock<std::mutex> lock(exchange.mutex);
    exchange.audio = AudioRequest{};
    exchange.audio.kind = kind;
    exchange.audio.format = format;
    exchange.audio.mix = mix;
    exchange.audio.user = user;
    lock.unlock();
    WakeMainThread();
    lock.lock();
    exchange.audioDone.wait(lock, [] { return shared.exchange.audio.done; });
    return exchange.audio.opened;
}

void MixTrampoline(void*, Uint8* stream, int length) {
    const int frames = length / static_cast<int>(sizeof(int16_t)) / device.channels;
    auto* samples = reinterpret_cast<int16_t*>(stream);
    if (rest.closing.load(std::memory_order_acquire)) {
        std::fill_n(samples, frames * device.channels, int16_t{0});
        return;
    }
    const uint64_t asked = rest.asked.load(std::memory_order_acquire);
    device.mix(samples, frames, device.mixUser);
    const bool silent =
        std::all_of(samples, samples + frames * device.channels, [](int16_t v) { return v == 0; });
    if (rest.firstMix.exchange(false) && shared.report.on) {
        const double ms = static_cast<double>(SteadyNanos() - rest.wokenAt.load()) / 1e6;
        std::fprintf(stderr, "window: sound resumed, %s, %.1f ms after it was asked for\n",
                     silent ? "its first buffer silent" : "heard in its first buffer", ms);
        std::fflush(stderr);
    }
    rest.silentFrames = silent ? rest.silentFrames + frames : 0;
    // Only if no sound was announced while this buffer was mixed: one that
    // was may not have been taken yet, and must be heard without a rest.
    if (rest.silentFrames >= rest.restAfter &&
        rest.asked.load(std::memory_order_acquire) == asked) {
        rest.askedAtRest = asked;
        rest.closing.store(true, std::memory_order_release);
        WakeMainThread();
    }
}

bool OpenAudioDevice() {
    rest.silentFrames = 0;
    rest.closing = false;
    device.audio = SDL_OpenAudioDevice(nullptr, 0, &device.audioWant, nullptr, 0);
    if (device.audio == 0)
        return false;
    SDL_PauseAudioDevice(device.audio, 0);
    return true;
}

}  // namespace

bool OpenAudio(const PlatformAudioFormat& format, PlatformAudioMix mix, void* user) {
    return AskAudio(AudioRequest::Kind::Open, format, mix, user);
}

void CloseAudio() {
    AskAudio(AudioRequest::Kind::Close, {}, nullptr, nullptr);
}

void CloseAudioDevice() {
    if (device.audio != 0)
        SDL_CloseAudioDevice(device.audio);  // waits for a mix call under way
    device.audio = 0;
    rest.resting = false;
    rest.closing = false;
    if (device.audioSystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.audioSystem = false;
}

// The device closed once its thread has stopped mixing for silence, and
// opened again when a sound has been asked for since. Main thread.
void ServeAudioRest() {
    if (device.audio != 0 && rest.closing.load(std::memory_order_acquire)) {
        SDL_CloseAudioDevice(device.audio);
        device.audio = 0;
        rest.resting = true;
        ReportLine("sound paused");
    }
    if (rest.resting.load() && rest.asked.load() != rest.askedAtRest) {
        rest.resting = false;
        rest.firstMix = true;
        if (!OpenAudioDevice()) {
            // The game goes on without sound; the next sound tries again.
            rest.askedAtRest = rest.asked.load();
            rest.resting = true;
        }
    }
}

// A sound was queued (game thread): a resting device is opened for it.
// Counting before looking, as the main thread marks the rest before it
// counts: one of the two sees the other.
void AudioQueued() {
    rest.wokenAt = SteadyNanos();
    rest.asked.fetch_add(1);
    if (rest.resting.load())
        WakeMainThread();
}

// Under the exchange lock.
void ServeAudio(AudioRequest& request) {
    if (request.kind == AudioRequest::Kind::None || request.done)
        return;
    if (request.kind == AudioRequest::Kind::Close) {
        CloseAudioDevice();
    } else if (!device.audioSystem && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        device.audioSystem = true;
        SDL_AudioSpec& want = device.audioWant;
        want = SDL_AudioSpec{};
        want.freq = request.format.rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(request.format.channels);
        want.samples = static_cast<Uint16>(request.format.frames);
        want.callback = MixTrampoline;
        device.mix = request.mix;
        device.mixUser = request.user;
        device.channels = request.format.channels;
        rest.restAfter = int64_t{request.format.rate} * 3 / 2;
        if (OpenAudioDevice()) {
            request.opened = true;
        } else {
            CloseAudioDevice();
        }
    }
    request.done = true;
    shared.exchange.audioDone.notify_all();
}

}  // namespace window_backend
