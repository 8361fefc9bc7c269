// What this port adds around the game, for the game's flow and the back
// ends: the player's settings (port/settings/config.h) as the command line left
// them, the keys bound to each action, pause and the other texts over the
// picture, screenshots, and the keys that act everywhere (mute, screenshot).
// None of it changes the game's rules or its pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/settings/config.h"

struct PlatformOptions;

// --- Settings --------------------------------------------------------------

// Start-up: fileConfig as read from path ("" for none: nothing is saved),
// with what the command line asked for on top.
void PortStart(const PortConfig& fileConfig, const std::string& path,
               const PlatformOptions& options);
// A copy of the settings in force, taken under their lock: the window's
// thread changes them while the game's reads them. Any thread.
PortConfig PortSettings();
// The set-1 code bound to an action. Any thread.
uint8_t PortKey(KeyAction action);

// The player changed something while playing: the settings file follows
// (the command line's one-off choices are not written into it). Any thread.
void PortSetFullscreen(bool on);
void PortSetWindowSize(int width, int height);
void PortSetSound(bool on);
// From the options screen: each applies at once where it can (the volume,
// the keys, the pause on focus loss, the hint, keeping recordings); the text
// and the window's size take effect at the next start.
void PortSetVolume(int volume);
void PortSetKey(KeyAction action, uint8_t code);
void PortSetTextClean(bool on);
void PortSetScale(int scale);
void PortSetPauseOnFocusLoss(bool on);
void PortSetWaitHint(bool on);
void PortSetKeepReplays(bool on);
// No board any more: nothing is sent from now on, and the setting is cleared.
void PortTurnOffBoard();
// The name last typed in a table (board_name), which a board shows for a
// game that entered none of the player's own tables; any thread.
void PortSetBoardName(const std::string& name);
std::string PortBoardName();
// The game's flow shows the title menu, where O opens the options screen.
void PortSetTitleMenu(bool on);
bool PortOnTitleMenu();
// A screen of the port's own that takes keys first (the options screen,
// port/overlay/options_screen.h): true when it took the key, which the game then
// never sees. Installed once at start.
void PortSetKeyScreen(bool (*screen)(uint8_t scanCode, bool down));
// What such a screen shows over the whole picture, one line a row, with
// row marked; no lines: nothing.
void PortSetPanel(const std::vector<std::string>& lines, int marked);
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

// --- Over the picture ------------------------------------------------------

// The ball is rolling (from the start of play to its end, paused or not):
// a gamepad's Start pauses and carries on there. Any thread may ask.
void PortSetPlaying(bool playing);
bool PortPlaying();
// "Paused" over the picture while on.
void PortSetPaused(bool paused);
bool PortPaused();
// The game waits for the start key: after 5 s without a key press a hint
// says which key that is (when the settings allow it).
void PortSetWaiting(bool waiting);
// How to jump ("Hold Up to charge, let go to jump", with the jump key the
// player bound) over the picture while the ball rolls, until the first jump
// of the run: for a new player, one whose game folder this run created (not
// in a scripted run or a playback, which show what they always showed), or
// whenever the settings' how_to_play asks for it.
void PortSetNewPlayer(bool isNew);
// The ball jumped (the game's jump-start event): the line goes for good.
void PortJumped();
// A line over the picture for a few seconds.
void PortShowMessage(const std::string& text);
// A line over the picture until the next message replaces it.
void PortShowLastingMessage(const std::string& text);
// A line shown from the first picture on (the title menu) for a few
// seconds: the first problem with the settings file.
void PortShowStartMessage(const std::string& text);
// A word in the top left corner while set ("Replay"); "" removes it.
void PortSetReplayMarker(const std::string& text);
// Draws what is due over a picture about to be shown or saved; the game's
// flow only. Returns whether anything was drawn.
bool PortDrawOverlay(std::vector<uint32_t>& pixels, int width, int height);
// When what PortDrawOverlay draws will next change by itself (a hint
// appearing, a message going), on the PlatformNanos clock; 0: never.
uint64_t PortOverlayChangesAt(uint64_t now);
// Counts every change the game's flow makes to what is drawn over the
// picture (pause, messages, the wait for the start key, key presses).
uint64_t PortOverlayVersion();

// --- The score board (platform/board.h) ----------------------------------

// A game starts: a board in use is asked for a session.
void PortGameStarted();
// The high-score table is shown after a game: the board's answer about the
// game sent ("Board: #12") shows over it until PortTableLeft.
void PortTableShown();
void PortTableLeft();

// --- Keys and focus --------------------------------------------------------

// Every key event as the game's flow receives it: mute and screenshot act
// here (not while a name is typed, when keys are letters). The event still
// goes to the game, but for the keys the options screen takes (true).
bool PortKeyEvent(uint8_t scanCode, bool down, bool handlerInstalled);
// The window lost the focus (any thread); the play loop takes it as a pause.
void PortFocusLost();
// True once after each focus loss, when pausing on it is on.
bool PortTakeFocusLoss();

// --- Pictures --------------------------------------------------------------

// The game's writer of the page as shown (GameContract::writeScreenshot),
// which the headless "screenshot FILE" command calls; nullptr: none.
void (*PortScreenshotWriter())(const std::string& path);

// What the window shows (the view, with what is drawn over it) as a PNG at
// path. False with error set.
bool PortWritePng(const std::string& path, std::string& error);
// The screenshot key: a new PNG in the screenshots folder; its path (or
// what went wrong) is shown over the picture.
void PortScreenshot();
// Where screenshots go from now on instead of the player's folder (a
// playback's own folder, so that playing a recording writes nothing of the
// player's).
void PortSetScreenshotFolder(const std::string& folder);
