#include "port/overlay/over_picture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "machine/platform.h"
#include "port/board_client/board.h"
#include "port/overlay/overlay.h"
#include "port/settings/daily_level.h"
#include "port/settings/in_force.h"
#include "port/settings/options.h"

namespace {

constexpr uint64_t kSecond = 1000000000;
constexpr uint64_t kHintAfter = 5 * kSecond;
constexpr uint64_t kMessageFor = 3 * kSecond;
constexpr uint64_t kStartMessageFor = 6 * kSecond;

// Game's flow only.
const uint8_t* overlayFont = nullptr;
OverlayState overlay;
bool tableShown = false;
bool waiting = false;
uint64_t waitingSince = 0;
uint64_t lastPress = 0;
std::atomic<bool> playing{false};
bool newPlayer = false;
// The start of the settings (PortStarts) in which this run's first jump
// came: no more of how to jump until the next start.
bool jumped = false;
uint64_t jumpedInStart = 0;
std::string startMessage;  // shown from the first picture on
bool onTitleMenu = false;
bool (*keyScreen)(uint8_t scanCode, bool down) = nullptr;

std::atomic<uint64_t> overlayVersion{0};

void OverlayChanged() {
    overlayVersion.fetch_add(1, std::memory_order_relaxed);
}

bool Jumped() {
    return jumped && jumpedInStart == PortStarts();
}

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
    if (Jumped() || !PortPlaying())
        return false;
    if (PortSettingOn(&PortConfig::howToPlay))
        return true;
    const PlatformOptions& options = PlatformGetOptions();
    return newPlayer && !options.headless && options.playbackPath.empty();
}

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

bool (*PortKeyScreen())(uint8_t scanCode, bool down) {
    return keyScreen;
}

void PortSetPanel(const std::vector<std::string>& lines, int marked) {
    overlay.panel = lines;
    overlay.panelMarked = marked;
    OverlayChanged();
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
    if (Jumped())
        return;
    jumped = true;
    jumpedInStart = PortStarts();
    OverlayChanged();
}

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
    overlay.waitHint =
        waiting && PortSettingOn(&PortConfig::waitHint) && now >= quietSince + kHintAfter;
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

bool PortDrawOverlayWithoutMessage(std::vector<uint32_t>& pixels, int width, int height) {
    const std::string message = overlay.message;
    overlay.message.clear();
    const bool drawn = PortDrawOverlay(pixels, width, height);
    overlay.message = message;
    return drawn;
}

void PortTableShown() {
    tableShown = true;
    OverlayChanged();
}

void PortTableLeft() {
    tableShown = false;
    OverlayChanged();
}

uint64_t PortOverlayVersion() {
    // The board's answer arrives from the client's thread, and the settings
    // change on the window's.
    return overlayVersion.load(std::memory_order_relaxed) + BoardAnswerVersion() +
           PortSettingsVersion();
}

uint64_t PortOverlayChangesAt(uint64_t now) {
    uint64_t at = 0;
    const auto consider = [&at, now](uint64_t t) {
        if (t > now && (at == 0 || t < at))
            at = t;
    };
    if (waiting && PortSettingOn(&PortConfig::waitHint))
        consider(std::max(waitingSince, lastPress) + kHintAfter);
    if (!overlay.message.empty())
        consider(overlay.messageUntil);
    return at;
}

void PortOverlayKeyDown() {
    lastPress = PlatformNanos();
    OverlayChanged();
}
