// The name of a new screenshot, shared by the PNG writers: the file is
// created here, so two pictures taken in the same second never overwrite
// each other or an older one.
#pragma once

#include <ctime>
#include <string>

// Creates folder/plimbo-YYYYMMDD-HHMMSS.png (local time of when), or "-2",
// "-3", ... before ".png" when that name is taken, for writing only. Returns
// its descriptor with path set; -1 with error set on failure.
int CreateNewPicture(const std::string& folder, std::time_t when, std::string& path,
                     std::string& error);
