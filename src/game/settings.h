// The settings file, read once at start-up.
#pragma once

#include <cstdint>

// Opens "./data/settings.ini", skips its first line and returns its second
// item as a number (videoChoice), closing the file again. Errors are fatal:
// "File not found", "Path not found", "Input past end of file", "Overflow".
int16_t ReadVideoChoice();
