#include "port/port.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "machine/backend.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "port/board.h"
#include "port/contract.h"
#include "port/overlay/overlay.h"
#include "port/overlay/png_writer.h"
#include "port/record/record_daily.h"
#include "port/settings/config_edit.h"
#include "port/settings/options.h"
#include "port/sound/sound.h"
#include "port/stats.h"

namespace {

// In nanoseconds, the unit of PlatformNanos.
constexpr uint64_t kSecond = 1000000000;
constexpr uint64_t kHintAfter = 5 * kSecond;
constexpr uint64_t kMessageFor = 3 * kSecond;
constexpr uint64_t kStartMessageFor = 6 * kSecond;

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

// Game's flow only.
const uint8_t* overlayFont = nullptr;
OverlayState overlay;
bool tableShown = false;
bool waiting = false;
uint64_t waitingSince = 0;
// Each press moves this on, and with it the moment the hint is due.
uint64_t lastPress = 0;
std::atomic<bool> playing{false};
bool newPlayer = false;
bool jumped = false;       // this run's first jump came: no more of how to jump
std::string startMessage;  // shown from the first picture on

std::atomic<bool> focusLost{false};
// Only the fact that it moved matters, and no other data is handed over through it, so relaxed
// order is enough.
std::atomic<uint64_t> overlayVersion{0};

void OverlayChanged() {
    overlayVersion.fetch_add(1, std::memory_order_relaxed);
}

// One setting in force, read under the lock.
template <typename Field>
Field Setting(Field PortConfig::*field) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.*field;
}

// Applies one edit to both copies, so the file's copy gets the touched field alone. With the sound
// turned off on the command line, a new volume reaches both, but the file's own sound setting
// stays as it was read. The edit runs under settingsMutex, which cannot be locked twice, so it
// must not call anything here that takes the lock.
template <typename Edit>
void Change(Edit change) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    const PortConfig before = fileSettings;
    change(settings);
    change(fileSettings);
    OverlayChanged();  // the view, the hint and the rest may show otherwise now
    // Setting a value the file's copy already has leaves nothing to save, and neither does a run
    // without a settings file.
    if (!(fileSettings == before) && !settingsPath.empty()) {
        unsaved = true;
        changedAt = PlatformNanos();
    }
}

// What the port does on the machine's paths: the keys that act everywhere,
// sound waking on a key, the settings written and the --stats line at the end.
const PlatformPortHooks kPortHooks = {
    .keyDelivered = PortKeyEvent,
    .keyPosted = SoundKeyPosted,
    .ending =
        [] {
            // The result is not used, because it is true when nothing is left to write; the line
            // below also tells of a failure earlier in the run.
            PortSaveSettings();
            return PortSettingsSaveFailed();
        },
    .finalReport = []() -> std::string {
        return PlatformGetOptions().stats ? StatsLine(StatsFrames()) : std::string();
    },
};

}  // namespace

void PortStart(const PortConfig& fileConfig, const std::string& path,
               const PlatformOptions& options) {
    PlatformSetPortHooks(&kPortHooks);
    std::lock_guard<std::mutex> lock(settingsMutex);
    fileSettings = fileConfig;
    // The base that a save compares fileSettings with, to find what this run changed.
    savedSettings = fileConfig;
    settingsPath = path;
    settings = fileConfig;
    // The options go into settings alone. A scale asked for drops the stored window size as
    // PortSetScale does, while fileSettings keeps the size read from the file.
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
    jumped = false;
}

PortConfig PortSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

uint8_t PortKey(KeyAction action) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.keys[static_cast<size_t>(action)];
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

namespace {
void (*keysChanged)() = nullptr;
void (*textChanged)() = nullptr;
}  // namespace

void PortSetVolume(int volume) {
    Change([volume](PortConfig& c) { c.volume = volume; });
    // SoundStart takes both values, so the present on or off state goes along with the new volume.
    SoundStart(SoundOn(), volume);
}

void PortSetKey(KeyAction action, uint8_t code) {
    Change([action, code](PortConfig& c) { c.keys[static_cast<size_t>(action)] = code; });
    // Called after Change has let go of the lock, so the handler may use functions that take it.
    if (keysChanged != nullptr)
        keysChanged();
}

void PortSetTextClean(bool on) {
    Change([on](PortConfig& c) { c.textClean = on; });
    if (textChanged != nullptr)
        textChanged();
}

void PortSetScale(int scale) {
    Change([scale](PortConfig& c) {
        c.scale = scale;
        c.windowWidth = c.windowHeight = 0;
    });
}

void PortSetPauseOnFocusLoss(bool on) {
    Change([on](PortConfig& c) { c.pauseOnFocusLoss = on; });
}

void PortSetWaitHint(bool on) {
    Change([on](PortConfig& c) { c.waitHint = on; });
}

void PortTurnOffBoard() {
    Change([](PortConfig& c) { c.board.clear(); });
    // Clearing the setting alone would leave the address that PortStart handed over in use.
    SetBoardUrl("");
}

void PortSetKeepReplays(bool on) {
    Change([on](PortConfig& c) { c.keepReplays = on; });
}

void PortSetBoardName(const std::string& name) {
    Change([&name](PortConfig& c) { c.boardName = name; });
}

std::string PortBoardName() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings.boardName;
}

void PortSetKeysChangedHandler(void (*changed)()) {
    keysChanged = changed;
}

void PortSetTextChangedHandler(void (*changed)()) {
    textChanged = changed;
}

namespace {
bool onTitleMenu = false;
bool (*keyScreen)(uint8_t scanCode, bool down) = nullptr;
}  // namespace

void PortSetTitleMenu(bool on) {
    onTitleMenu = on;
    if (!on)
        overlay.panel.clear();  // a screen over the menu goes with it
    OverlayChanged();           // and so does the line of its keys
}

bool PortOnTitleMenu() {
    return onTitleMenu;
}

void PortSetKeyScreen(bool (*screen)(uint8_t scanCode, bool down)) {
    keyScreen = screen;
}

void PortSetPanel(const std::vector<std::string>& lines, int marked) {
    overlay.panel = lines;
    overlay.panelMarked = marked;
    OverlayChanged();
}

// since is filled in either way, but means something only when the result is true.
bool PortSettingsUnsaved(uint64_t& since) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    since = changedAt;
    return unsaved;
}

bool PortSaveSettings() {
    // Held during the write too: a setter on another thread cannot change fileSettings between its
    // writing and its copy into savedSettings.
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (!unsaved)
        return true;
    // Cleared before the attempt, so a file that fails is not tried again until the next change.
    unsaved = false;
    std::string error;
    // Only what changed during this run goes into the file, over whatever
    // it holds now: the player may have edited it meanwhile.
    switch (SaveConfigChanges(settingsPath, savedSettings, fileSettings, error)) {
        case ConfigSaved::kSaved:
            // Moves on only after a success. After a failure the next save still compares with the
            // old base and so covers the earlier changes as well.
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

void PortSetOverlayFont(const uint8_t* font8x8) {
    overlayFont = font8x8;
    OverlayChanged();
}

void PortSetPaused(bool paused) {
    overlay.paused = paused;
    OverlayChanged();
}

void PortSetPlaying(bool on) {
    playing = on;
    // Which level a daily game plays is fixed as it starts.
    const DailyLevel daily = on ? DailyGame() : DailyLevel{};
    overlay.daily = daily.have ? "Daily challenge " + daily.day : std::string();
    OverlayChanged();  // how to jump shows while the ball rolls
}

bool PortPlaying() {
    return playing.load(std::memory_order_relaxed);
}

bool PortPaused() {
    return overlay.paused;
}

// Only the step from off to on starts the clock; a repeated true lets the hint's five seconds run
// on.
void PortSetWaiting(bool on) {
    if (on && !waiting)
        waitingSince = PlatformNanos();
    waiting = on;
    OverlayChanged();
}

void PortSetNewPlayer(bool isNew) {
    newPlayer = isNew;
    OverlayChanged();
}

void PortJumped() {
    // Later jumps change nothing on the picture, so they leave the version alone.
    if (jumped)
        return;
    jumped = true;
    OverlayChanged();
}

namespace {

// "Up jump": the key bound to action, then what it does.
std::string KeyEntry(KeyAction action, const char* what) {
    const char* key = KeyNameOfCode(PortKey(action));
    return std::string(key != nullptr ? key : "?") + " " + what;
}

// The title menu's keys for a player, not for a script or a playback (whose
// keys are not the watcher's), and not under the options screen.
void ShowMenuKeys() {
    const PlatformOptions& options = PlatformGetOptions();
    const bool shown =
        onTitleMenu && overlay.panel.empty() && !options.headless && options.playbackPath.empty();
    overlay.menuKeys.clear();
    overlay.menuHint.clear();
    if (!shown)
        return;
    overlay.menuKeys = {KeyEntry(KeyAction::Jump, "jump"), KeyEntry(KeyAction::Snapshot, "choose"),
                        "O options", KeyEntry(KeyAction::Back, "quit")};
    // A first start asks nothing: it says where the settings are.
    if (newPlayer)
        overlay.menuHint = "New here? O opens the options";
}

bool HowToPlayDue() {
    if (jumped || !PortPlaying())
        return false;
    if (Setting(&PortConfig::howToPlay))
        return true;
    const PlatformOptions& options = PlatformGetOptions();
    return newPlayer && !options.headless && options.playbackPath.empty();
}

}  // namespace

// Replaces a message still showing and starts three seconds afresh.
void PortShowMessage(const std::string& text) {
    overlay.message = text;
    overlay.messageUntil = PlatformNanos() + kMessageFor;
    OverlayChanged();
}

void PortShowLastingMessage(const std::string& text) {
    overlay.message = text;
    overlay.messageUntil = UINT64_MAX;
    OverlayChanged();
}

// Only kept here: its six seconds begin with the first PortDrawOverlay, so a slow start takes
// nothing from them.
void PortShowStartMessage(const std::string& text) {
    startMessage = text;
    OverlayChanged();
}

void PortSetReplayMarker(const std::string& text) {
    overlay.marker = text;
    OverlayChanged();
}

bool PortDrawOverlay(std::vector<uint32_t>& pixels, int width, int height) {
    const uint64_t now = PlatformNanos();
    if (!startMessage.empty()) {
        overlay.message = startMessage;
        overlay.messageUntil = now + kStartMessageFor;
        startMessage.clear();
    }
    const uint64_t quietSince = std::max(waitingSince, lastPress);
    overlay.waitHint = waiting && Setting(&PortConfig::waitHint) && now >= quietSince + kHintAfter;
    if (const char* key = KeyNameOfCode(PortKey(KeyAction::Start)); key != nullptr)
        overlay.hintKey = key;
    overlay.howToPlay = HowToPlayDue();
    if (const char* key = KeyNameOfCode(PortKey(KeyAction::Jump)); key != nullptr)
        overlay.jumpKey = key;
    overlay.board = tableShown ? BoardAnswer() : std::string();
    overlay.markerRight = !PortPlaying();
    ShowMenuKeys();
    if (pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    return DrawOverlay(pixels.data(), width, height, overlay, now, overlayFont);
}

void PortGameStarted() {
    // The last game's answer goes before the new session is asked for, so it cannot show over the
    // next table.
    BoardSetAnswer("");
    BoardGameStarted();
}

void PortTableShown() {
    tableShown = true;
    OverlayChanged();
}

void PortTableLeft() {
    tableShown = false;
    OverlayChanged();
}

// A sum, so that growth in either counter gives a new number.
uint64_t PortOverlayVersion() {
    // The board's answer arrives from the client's thread.
    return overlayVersion.load(std::memory_order_relaxed) + BoardAnswerVersion();
}

uint64_t PortOverlayChangesAt(uint64_t now) {
    uint64_t at = 0;
    const auto consider = [&at, now](uint64_t t) {
        if (t > now && (at == 0 || t < at))
            at = t;
    };
    if (waiting && Setting(&PortConfig::waitHint))
        consider(std::max(waitingSince, lastPress) + kHintAfter);
    if (!overlay.message.empty())
        consider(overlay.messageUntil);
    return at;
}

bool PortKeyEvent(uint8_t scanCode, bool down, bool handlerInstalled) {
    if (down) {
        lastPress = PlatformNanos();
        // A press puts off the hint, even one made while a name is typed, so this comes before the
        // checks below.
        OverlayChanged();
    }
    // While a name is typed every letter is a letter.
    if (!handlerInstalled)
        return false;
    // Asked before mute and screenshot, so a screen can take those keys too, for example to bind
    // them anew. It gets releases as well as presses.
    if (keyScreen != nullptr && keyScreen(scanCode, down))
        return true;
    // Releases stop here; otherwise one stroke of the mute key would toggle the sound twice.
    if (!down)
        return false;
    if (scanCode == PortKey(KeyAction::Mute)) {
        const bool on = SoundToggle();
        // Brings the settings in line with what SoundToggle has already done, so the choice is
        // saved.
        PortSetSound(on);
        PortShowMessage(on ? "Sound on" : "Sound off");
    }
    if (scanCode == PortKey(KeyAction::Screenshot))
        PortScreenshot();
    return false;
}

void PortFocusLost() {
    focusLost = true;
}

bool PortTakeFocusLoss() {
    const bool lost = focusLost.exchange(false) && Setting(&PortConfig::pauseOnFocusLoss);
    if (const PlatformInputTap* tap = InputTap(); tap != nullptr && tap->focusPolled != nullptr)
        return tap->focusPolled(lost);
    return lost;
}

namespace {

// The picture as the window shows it now.
void Capture(std::vector<uint32_t>& pixels, int& width, int& height) {
    CaptureDisplay(Setting(&PortConfig::viewFull), pixels, width, height);
    PortDrawOverlay(pixels, width, height);
}

}  // namespace

bool PortWritePng(const std::string& path, std::string& error) {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    Capture(pixels, width, height);
    return WritePng(path, pixels.data(), width, height, error);
}

namespace {
std::string screenshotFolder;  // "" for the player's own
}  // namespace

void PortSetScreenshotFolder(const std::string& folder) {
    screenshotFolder = folder;
}

void PortScreenshot() {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    // Without the last message: a picture of the picture, not of the port.
    const std::string message = overlay.message;
    overlay.message.clear();
    Capture(pixels, width, height);
    overlay.message = message;
    std::string error;
    const std::string path =
        WriteNewPng(screenshotFolder.empty() ? ScreenshotFolder() : screenshotFolder,
                    std::time(nullptr), pixels.data(), width, height, error);
    if (path.empty()) {
        std::fprintf(stderr, "plimbo: screenshot not saved: %s\n", error.c_str());
        PortShowMessage("Screenshot not saved: " + error);
    } else {
        // The file name and its folder each on a line of their own.
        const size_t slash = path.rfind('/');
        // "/a/b.png" gives "Screenshot b.png" and, below it, "in /a/"; the folder keeps its last
        // slash.
        PortShowMessage(slash == std::string::npos ? "Screenshot " + path
                                                   : "Screenshot " + path.substr(slash + 1) +
                                                         "\nin " + path.substr(0, slash + 1));
    }
}
