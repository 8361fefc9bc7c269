// Mode selection by resolution and depth, the presets, and the text screen.
#pragma once

#include <cstdint>

// Finds and sets a mode of width x height at depth bits per pixel; ends the
// program with "VESA not supported" or "VESA: Mode not found" when it cannot.
// depth becomes -1 when it is not one of 8, 15, 16, 24, 32.
void SetVideoMode(const int16_t& width, const int16_t& height, int16_t& depth);

// The mode number the search picks, or -1 (0x13 for the 320 x 200 x 8 fallback).
int32_t FindVideoMode(int16_t width, int16_t height, int16_t depth);

void SetHardwareMode(uint16_t modeNumber);
void ReturnToTextMode();
int16_t IsVesaPresent();

// The presets: SetVideoMode at one resolution each (the 320-wide ones then
// select the 8 x 8 font). The game uses SetMode320x200 and SetMode640x480;
// the rest are kept as the layer's whole table of resolutions, each a line,
// so a mode for another screen needs no new code here.
void SetMode1024x768(int16_t& depth);
void SetMode1152x864(int16_t& depth);
void SetMode1280x1024(int16_t& depth);
void SetMode1280x960(int16_t& depth);
void SetMode1600x1200(int16_t& depth);
void SetMode1920x1080(int16_t& depth);
void SetMode1920x1200(int16_t& depth);
void SetMode1920x1440(int16_t& depth);
void SetMode2048x1536(int16_t& depth);
void SetMode320x200(int16_t& depth);
void SetMode320x240(int16_t& depth);
void SetMode320x400(int16_t& depth);
void SetMode320x480(int16_t& depth);
void SetMode400x300(int16_t& depth);
void SetMode512x384(int16_t& depth);
void SetMode640x350(int16_t& depth);
void SetMode640x400(int16_t& depth);
void SetMode640x480(int16_t& depth);
void SetMode720x480(int16_t& depth);
void SetMode720x576(int16_t& depth);
void SetMode800x600(int16_t& depth);
