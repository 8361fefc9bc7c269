#include "port/pad_typing.h"

#include "machine/scan_codes.h"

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
