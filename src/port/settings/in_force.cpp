#include "port/settings/in_force.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "machine/platform.h"
#include "port/board_client/board.h"
#include "port/settings/config_edit.h"
#include "port/settings/options.h"
#include "port/sound/sound.h"

namespace {

// The settings in force and the file's own, which changes made while playing
// update too; under the lock, as the window's thread changes them as well.
std::mutex settingsMutex;
PortConfig settings;
PortConfig fileSettings;
PortConfig savedSettings;  // what the file held when read or last written
std::string settingsPath;
bool unsaved = false;
bool saveFailed = false;   // the last write-back failed: the program ends with 1
bool refusalSaid = false;  // a file we may not write over is reported once
uint64_t changedAt = 0;

std::atomic<uint64_t> settingsVersion{0};
std::atomic<uint64_t> starts{0};

void (*textChanged)() = nullptr;

template <typename Edit>
void Change(Edit change) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    const PortConfig before = fileSettings;
    change(settings);
    change(fileSettings);
    // The view, the hint and the rest over the picture may show otherwise now.
    settingsVersion.fetch_add(1, std::memory_order_relaxed);
    if (!(fileSettings == before) && !settingsPath.empty()) {
        unsaved = true;
        changedAt = PlatformNanos();
    }
}

}  // namespace

void PortStart(const PortConfig& fileConfig, const std::string& path,
               const PlatformOptions& options) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    fileSettings = fileConfig;
    savedSettings = fileConfig;
    settingsPath = path;
    settings = fileConfig;
    if (options.scale) {
        settings.scale = *options.scale;
        settings.windowWidth = settings.windowHeight = 0;
    }
    if (options.fullscreen)
        settings.fullscreen = *options.fullscreen;
    if (options.vsync)
        settings.vsync = *options.vsync;
    if (options.viewFull)
        settings.viewFull = *options.viewFull;
    if (options.sound)
        settings.sound = *options.sound;
    if (options.volume)
        settings.volume = *options.volume;
    if (options.textClean)
        settings.textClean = *options.textClean;
    if (options.board)
        settings.board = *options.board;
    // A playback replays a game; it sends nothing.
    SetBoardUrl(options.playbackPath.empty() ? settings.board : std::string());
    unsaved = false;
    starts.fetch_add(1, std::memory_order_relaxed);
}

PortConfig PortSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

uint8_t PortKey(KeyAction action) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.keys[static_cast<size_t>(action)];
}

bool PortSettingOn(bool PortConfig::*field) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.*field;
}

uint64_t PortStarts() {
    return starts.load(std::memory_order_relaxed);
}

void PortSetFullscreen(bool on) {
    Change([on](PortConfig& c) { c.fullscreen = on; });
}

void PortSetWindowSize(int width, int height) {
    Change([width, height](PortConfig& c) {
        c.windowWidth = width;
        c.windowHeight = height;
    });
}

void PortSetSound(bool on) {
    Change([on](PortConfig& c) { c.sound = on; });
}

void PortChangeSettings(const std::function<void(PortConfig&)>& edit) {
    const bool textClean = PortSettingOn(&PortConfig::textClean);
    Change(edit);
    if (PortSettingOn(&PortConfig::textClean) != textClean && textChanged != nullptr)
        textChanged();
}

void PortSetKey(KeyAction action, uint8_t code) {
    // The game reads its keys from here at each look, so nothing more to tell.
    Change([action, code](PortConfig& c) { c.keys[static_cast<size_t>(action)] = code; });
}

void PortSetBoardName(const std::string& name) {
    Change([&name](PortConfig& c) { c.boardName = name; });
}

std::string PortBoardName() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.boardName;
}

void PortSetTextChangedHandler(void (*changed)()) {
    textChanged = changed;
}

uint64_t PortSettingsVersion() {
    return settingsVersion.load(std::memory_order_relaxed);
}

bool PortSettingsUnsaved(uint64_t& since) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    since = changedAt;
    return unsaved;
}

bool PortSaveSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (!unsaved)
        return true;
    unsaved = false;
    std::string error;
    // Only what changed during this run goes into the file, over whatever
    // it holds now: the player may have edited it meanwhile.
    switch (SaveConfigChanges(settingsPath, savedSettings, fileSettings, error)) {
        case ConfigSaved::kSaved:
            savedSettings = fileSettings;
            saveFailed = false;
            return true;
        case ConfigSaved::kRefused:
            // Not ours to replace: the change holds for this run only.
            if (!refusalSaid)
                std::fprintf(stderr,
                             "plimbo: settings not saved: %s; the change holds until the "
                             "game ends\n",
                             error.c_str());
            refusalSaid = true;
            return true;
        case ConfigSaved::kFailed:
            break;
    }
    std::fprintf(stderr, "plimbo: cannot save the settings: %s\n", error.c_str());
    saveFailed = true;
    return false;
}

bool PortSettingsSaveFailed() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return saveFailed;
}
