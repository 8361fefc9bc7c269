// What the port keeps of the texts over the picture: pause, the hint while
// the game waits for its start key, how to jump, messages, the replay's
// marker, the title menu's keys, a screen of the port's own (the options)
// and the board's answer over the table. The game's flow sets them; the
// presentation draws them over its copy of the page (overlay.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The same without the last message, for a screenshot: a picture of the
// picture, not of the port.
bool PortDrawOverlayWithoutMessage(std::vector<uint32_t>& pixels, int width, int height);
// When what PortDrawOverlay draws will next change by itself (a hint
// appearing, a message going), on the PlatformNanos clock; 0: never.
uint64_t PortOverlayChangesAt(uint64_t now);
// Counts every change the game's flow makes to what is drawn over the
// picture (pause, messages, the wait for the start key, key presses).
uint64_t PortOverlayVersion();
// The glyphs of the texts over the picture (from PortStartGame).
void PortSetOverlayFont(const uint8_t* font8x8);

// The game's flow shows the title menu, where O opens the options screen.
void PortSetTitleMenu(bool on);
bool PortOnTitleMenu();
// A screen of the port's own that takes keys first (the options screen,
// port/overlay/options_screen.h): true when it took the key, which the game then
// never sees. Installed once at start.
void PortSetKeyScreen(bool (*screen)(uint8_t scanCode, bool down));
// The screen installed, for the keys that act everywhere (nullptr: none).
bool (*PortKeyScreen())(uint8_t scanCode, bool down);
// What such a screen shows over the whole picture, one line a row, with
// row marked; no lines: nothing.
void PortSetPanel(const std::vector<std::string>& lines, int marked);
// A key went down: the hint for the start key waits for quiet from now on.
void PortOverlayKeyDown();

// The high-score table is shown after a game: the board's answer about the
// game sent ("Board: #12") shows over it until PortTableLeft.
void PortTableShown();
void PortTableLeft();
