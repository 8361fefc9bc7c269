/*
 * Loads the whole settings file, skips one line, then parses the next item and range-checks it
 * before it becomes the 16-bit result.
 */
#include "game/settings.h"

#include <string>

#include "game/items.h"
#include "machine/platform.h"

int16_t ReadVideoChoice() {
    const std::string folder = "./data/";
    const std::string name = "settings.ini";
    const std::string bytes = ReadGameFile(folder, name);

    ItemReader reader(bytes, false);
    std::string line;
    std::string item;
    // The first line is a comment for whoever edits the file.
    if (!reader.ReadLine(line) || !reader.ReadNumberText(item)) {
        PlatformFatal("Input past end of file", folder + name, 255);
    }
    ItemNumber number = ParseItemNumber(item);
    // 40000 stops here as an overflow instead of being narrowed to 16 bits by the return.
    if (!ItemNumberInRange(number, INT16_MIN, INT16_MAX)) {
        PlatformFatal("Overflow", folder + name, 255);
    }
    return static_cast<int16_t>(number.value);
}
