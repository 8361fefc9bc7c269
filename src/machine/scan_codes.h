// PC keyboard set-1 scan codes, the names every layer gives its keys by:
// the key table, the game's key bindings, the back ends' key mapping.
// Plain constants, so anything may include this.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanP = 0x19;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanCtrl = 0x1D;
constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanM = 0x32;
constexpr uint8_t kScanRightShift = 0x36;
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint8_t kScanCapsLock = 0x3A;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanF12 = 0x58;

// Codes run 0..127; bit 7 of a raw code marks a release.
constexpr size_t kScanCodeCount = 128;
