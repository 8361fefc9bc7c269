// Writing a page to an uncompressed BMP file.
#pragma once

#include <cstdint>
#include <string>

#include "machine/files.h"

// Writes the active page to fileName (".bmp" appended to a name without a
// "."), replacing the file only once the new one is complete. Failures end
// the program with the file error's report ("Disk full", "Path/File access error", ...).
void SaveSnapshot(std::string& fileName);

// Writes the given page to path; what went wrong, with nothing left behind.
FileError WritePage(const std::string& path, int16_t page);
// The same, false (and nothing left behind) on failure,
// with errno set. Used by SaveSnapshot and the headless screenshot command.
bool WritePageBmp(const std::string& path, int16_t page);
