// Pictures of what the window shows: the view with what is drawn over it,
// as a PNG, for the screenshot key and the headless "screenshot FILE.png".
#pragma once

#include <string>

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
