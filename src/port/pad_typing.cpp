/*
 * Ties pad buttons to keys: Start's scan code depends on whether the ball rolls, and three scan
 * codes type a character.
 */
#include "port/pad_typing.h"

#include "machine/scan_codes.h"
#include "port/port.h"

uint8_t PadStartButtonCode() {
    return PortPlaying() ? PortKey(KeyAction::Pause) : kScanSpace;
}

char PadButtonCharacter(uint8_t code) {
    switch (code) {
        case kScanEnter:
            return 13;
        case kScanEsc:
            return 27;
        case kScanSpace:
            return ' ';
        default:
            return 0;
    }
}
