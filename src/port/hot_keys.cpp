/*
 * Handles the keys and focus changes that matter outside the game's own controls. Key events come
 * through the hook table to PortKeyEvent, which acts on them, keeps them or lets them pass. A
 * focus loss is only flagged, until PortTakeFocusLoss collects it.
 */
#include "port/hot_keys.h"

#include <atomic>
#include <string>

#include "machine/backend.h"
#include "machine/hooks.h"
#include "port/overlay/over_picture.h"
#include "port/overlay/screenshots.h"
#include "port/settings/in_force.h"
#include "port/settings/options.h"
#include "port/sound/sound.h"
#include "port/stats.h"

namespace {

std::atomic<bool> focusLost{false};

const PlatformPortHooks kPortHooks = {
    .keyDelivered = PortKeyEvent,
    .keyPosted = SoundKeyPosted,
    .ending =
        [] {
            PortSaveSettings();
            return PortSettingsSaveFailed();
        },
    .finalReport = []() -> std::string {
        return PlatformGetOptions().stats ? StatsLine(StatsFrames()) : std::string();
    },
};

}  // namespace

void PortInstallMachineHooks() {
    PlatformSetPortHooks(&kPortHooks);
}

bool PortKeyEvent(uint8_t scanCode, bool down, bool handlerInstalled) {
    if (down)
        PortOverlayKeyDown();
    // While a name is typed every letter is a letter.
    if (!handlerInstalled)
        return false;
    // Asked first, and about releases too: a key it takes never reaches mute or screenshot below.
    if (auto keyScreen = PortKeyScreen(); keyScreen != nullptr && keyScreen(scanCode, down))
        return true;
    if (!down)
        return false;
    if (scanCode == PortKey(KeyAction::Mute)) {
        const bool on = SoundToggle();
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
    // The flag is cleared before the setting is read, so a loss while pausing is off is used up,
    // not saved for later.
    const bool lost = focusLost.exchange(false) && PortSettingOn(&PortConfig::pauseOnFocusLoss);
    // The tap is told of every poll, even without a loss, and its answer replaces ours.
    if (const PlatformInputTap* tap = InputTap(); tap != nullptr && tap->focusPolled != nullptr)
        return tap->focusPolled(lost);
    return lost;
}
