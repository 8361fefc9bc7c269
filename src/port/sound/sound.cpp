#include "port/sound/sound.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

#include "machine/clock.h"
#include "machine/hooks.h"

namespace {

// About 10 ms a mix call at 48 kHz: short enough that a jump is heard with
// its key, long enough not to starve a busy machine.
constexpr PlatformAudioFormat kFormat{48000, 1, 512};

std::span<const SoundRecipe> effects;
std::vector<uint64_t> counts;
SoundQueue queue;
std::unique_ptr<SoundSynth> synth;
bool deviceOpen = false;
bool deviceTried = false;
std::atomic<bool> playing{false};
std::atomic<int> volume{70};

// Measured on the device's thread: from a request to the mix call that
// starts its samples.
std::atomic<uint64_t> latencyCount{0};
std::atomic<uint64_t> latencyTotal{0};
std::atomic<uint64_t> latencyMax{0};
// And from the key event the back end last queued (the menu moves when a
// key is let go) to the mix call that starts the sound the game made for it
// (a sound asked for within 200 ms).
std::atomic<uint64_t> lastKeyPost{0};
std::atomic<uint64_t> keyCount{0};
std::atomic<uint64_t> keyTotal{0};
std::atomic<uint64_t> keyMax{0};

void Record(std::atomic<uint64_t>& count, std::atomic<uint64_t>& total, std::atomic<uint64_t>& most,
            uint64_t value) {
    count.fetch_add(1, std::memory_order_relaxed);
    total.fetch_add(value, std::memory_order_relaxed);
    if (value > most.load(std::memory_order_relaxed))
        most.store(value, std::memory_order_relaxed);
}

void Mix(int16_t* samples, int frames, void*) {
    SoundRequest request;
    const uint64_t now = ClockNow();
    while (queue.Pop(request)) {
        const uint64_t waited = now > request.postedNanos ? now - request.postedNanos : 0;
        Record(latencyCount, latencyTotal, latencyMax, waited);
        const uint64_t key = lastKeyPost.load(std::memory_order_relaxed);
        if (key != 0 && request.postedNanos >= key && request.postedNanos - key < 200000000 &&
            now >= key) {
            Record(keyCount, keyTotal, keyMax, now - key);
        }
        synth->Start(request);
    }
    synth->Render(samples, static_cast<size_t>(frames),
                  playing.load(std::memory_order_relaxed) ? volume.load() : 0);
}

void OpenDevice() {
    if (deviceTried)
        return;
    deviceTried = true;
    synth = std::make_unique<SoundSynth>(kFormat.rate);
    deviceOpen = PlatformOpenAudio(kFormat, Mix, nullptr);
}

}  // namespace

void SoundStart(bool on, int level) {
    volume = level;
    playing = on;
    if (on)
        OpenDevice();
}

void SoundUseEffects(std::span<const SoundRecipe> list) {
    effects = list;
    counts.assign(list.size(), 0);
}

void PlaySound(size_t effect, uint8_t parameter) {
    if (effect >= effects.size())
        return;
    ++counts[effect];
    if (deviceOpen && playing.load(std::memory_order_relaxed) &&
        queue.Push({&effects[effect], parameter, ClockNow()})) {  // a full queue drops it
        PlatformAudioQueued();
    }
}

bool SoundToggle() {
    const bool on = !playing.load();
    playing = on;
    if (on)
        OpenDevice();
    return on;
}

void SoundKeyPosted() {
    lastKeyPost.store(ClockNow(), std::memory_order_relaxed);
}

bool SoundOn() {
    return playing.load();
}

std::string SoundReport() {
    std::string text = "sounds:";
    bool any = false;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        text += std::string(any ? ", " : " ") + effects[i].name + " " + std::to_string(counts[i]);
        any = true;
    }
    if (!any)
        return "";
    if (const uint64_t n = latencyCount.load(); n > 0) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer,
                      "; request to mix %.2f ms mean, %.2f ms most, then %.1f ms of buffer",
                      static_cast<double>(latencyTotal.load()) / static_cast<double>(n) / 1e6,
                      static_cast<double>(latencyMax.load()) / 1e6,
                      1000.0 * kFormat.frames / kFormat.rate);
        text += buffer;
    }
    if (const uint64_t n = keyCount.load(); n > 0) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "; key event to mix %.2f ms mean, %.2f ms most (%llu)",
                      static_cast<double>(keyTotal.load()) / static_cast<double>(n) / 1e6,
                      static_cast<double>(keyMax.load()) / 1e6, static_cast<unsigned long long>(n));
        text += buffer;
    }
    return text;
}
