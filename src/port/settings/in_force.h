// The player's settings in force: the file's as the command line left them,
// changed while playing (the options screen, F11, the mute key) and written
// back into the file. Any thread: the window's changes them while the game's
// reads them, so every read is a copy taken under their lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "port/settings/config.h"

struct PlatformOptions;

// Start-up: fileConfig as read from path ("" for none: nothing is saved),
// with what the command line asked for on top.
void PortStart(const PortConfig& fileConfig, const std::string& path,
               const PlatformOptions& options);
// A copy of the settings in force, taken under their lock: the window's
// thread changes them while the game's reads them. Any thread.
PortConfig PortSettings();
// The set-1 code bound to an action. Any thread.
uint8_t PortKey(KeyAction action);
// One switch of the settings in force, read under their lock without a copy
// of the rest (for what is read on every picture). Any thread.
bool PortSettingOn(bool PortConfig::*field);
// How many times PortStart has run: what is drawn over the picture starts
// afresh with each (how to jump shows again).
uint64_t PortStarts();

// The player changed something while playing: the settings file follows
// (the command line's one-off choices are not written into it). Any thread.
void PortSetFullscreen(bool on);
void PortSetWindowSize(int width, int height);
void PortSetSound(bool on);
// From the options screen: edit sets new values into the settings in force
// and the file's alike (it is called on each); the game's texts follow a
// change of theirs at once. The keys, the pause on focus loss, the hint and
// keeping recordings are read where they act; the sound, the window and the
// board follow as the settings table's row says (config_table.h).
void PortChangeSettings(const std::function<void(PortConfig&)>& edit);
void PortSetKey(KeyAction action, uint8_t code);
// The name last typed in a table (board_name), which a board shows for a
// game that entered none of the player's own tables; any thread.
void PortSetBoardName(const std::string& name);
std::string PortBoardName();
// Writes the changes made since the file was last written into it (only
// their lines; see config_edit.h); false with a warning on standard error
// when that fails. A file that may not be written over (one that could not
// be read) is reported once and left alone: the change holds for this run.
// Any thread.
bool PortSaveSettings();
// Whether the last write-back failed (the program then ends with status 1).
bool PortSettingsSaveFailed();
// Whether a change waits to be written, and since when (platform clock).
bool PortSettingsUnsaved(uint64_t& changedAt);

// Told after the text setting changed (from PortStartGame).
void PortSetTextChangedHandler(void (*changed)());
// Counts the changes to the settings in force, so that what is drawn over
// the picture (the view, the hint, the keys it names) is redrawn after one.
uint64_t PortSettingsVersion();
