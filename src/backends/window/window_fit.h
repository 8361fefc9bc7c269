// Window sizes and video drivers that suit the screen, kept apart from SDL so
// they can be tested.
#pragma once

#include <string>

// The starting scale: the one asked for, made smaller (down to 1) until a
// window of scale x (width x height) plus its frame fits the usable area of
// the screen. Without a usable area (0 x 0) the scale asked for.
int FitScale(int requested, int width, int height, int usableWidth, int usableHeight);

// Whether the picture, scaled to fit the output (in whole multiples when
// integerScale is set, keeping its shape), covers every output pixel.
bool PictureCovers(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight,
                   bool integerScale);

// Video drivers that open no window anyone can see (SDL's "offscreen" and
// "dummy" ones): never a fallback, only taken when asked for by name.
bool ShowsNothing(const std::string& videoDriver);

// Whole multiples of the picture keep every pixel the same size; a window
// smaller than the picture would crop it instead, so the picture is then
// shrunk to fit whole.
bool UseIntegerScale(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight);
