/*
 * Turns the window's current picture into a PNG: capture the display, draw the overlay into the
 * same pixels, then write. One entry takes an exact path and reports failure to its caller; the
 * other picks the folder and reports on screen.
 */
#include "port/overlay/screenshots.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "machine/video_internal.h"
#include "port/overlay/over_picture.h"
#include "port/overlay/png_writer.h"
#include "port/settings/in_force.h"

namespace {

std::string screenshotFolder;  // "" for the player's own

}  // namespace

bool PortWritePng(const std::string& path, std::string& error) {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    // The picture as the window shows it now.
    CaptureDisplay(PortSettingOn(&PortConfig::viewFull), pixels, width, height);
    PortDrawOverlay(pixels, width, height);
    return WritePng(path, pixels.data(), width, height, error);
}

// Read afresh at each screenshot, so a change counts from the next one; an empty folder brings
// back the player's own.
void PortSetScreenshotFolder(const std::string& folder) {
    screenshotFolder = folder;
}

void PortScreenshot() {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    CaptureDisplay(PortSettingOn(&PortConfig::viewFull), pixels, width, height);
    // An earlier screenshot's message may still be showing and would otherwise end up in this
    // picture.
    PortDrawOverlayWithoutMessage(pixels, width, height);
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
        // For "shots/a.png" slash is 5: "a.png", then "in shots/", its slash kept.
        PortShowMessage(slash == std::string::npos ? "Screenshot " + path
                                                   : "Screenshot " + path.substr(slash + 1) +
                                                         "\nin " + path.substr(0, slash + 1));
    }
}
