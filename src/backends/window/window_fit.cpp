#include "backends/window/window_fit.h"

#include <cstdint>

namespace {

// Room for the title bar and the borders that the window manager adds.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

}  // namespace

int FitScale(int requested, int width, int height, int usableWidth, int usableHeight) {
    if (usableWidth <= 0 || usableHeight <= 0)
        return requested;
    int scale = requested;
    while (scale > 1 && (scale * width + kFrameWidth > usableWidth ||
                         scale * height + kFrameHeight > usableHeight))
        --scale;
    return scale;
}

bool UseIntegerScale(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight) {
    return outputWidth >= pictureWidth && outputHeight >= pictureHeight;
}

bool ShowsNothing(const std::string& videoDriver) {
    return videoDriver == "offscreen" || videoDriver == "dummy" || videoDriver == "evdev";
}

bool PictureCovers(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight,
                   bool integerScale) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    // The same shape, so no bars either way...
    if (static_cast<int64_t>(outputWidth) * pictureHeight !=
        static_cast<int64_t>(outputHeight) * pictureWidth)
        return false;
    // ...and, in whole multiples, a size that is one.
    return !integerScale || outputWidth % pictureWidth == 0;
}
