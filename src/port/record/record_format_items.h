// The items of a recording's file as both its writer and its reader know
// them: the tags of its pieces and of the items inside an events piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/record/record_format.h"

namespace record_items {

// Pieces of the file after the magic and version.
constexpr uint8_t kHeaderTag = 'H';
constexpr uint8_t kEventsTag = 'E';
constexpr uint8_t kDigestTag = 'D';

// Items inside an events piece.
// Steps are whole microseconds: the clock a recorded game sees is read to the
// microsecond, which keeps a step of a few milliseconds to two bytes.
constexpr uint8_t kWaitItem = 1;    // n: varint, then n steps: n waits, each step after the last
constexpr uint8_t kRepeatItem = 2;  // n: varint, n more waits each one step (the last) later
constexpr uint64_t kStepUnit = 1000;
constexpr uint8_t kKeyItem = 3;    // byte scan code | down << 7, byte typed
constexpr uint8_t kFlushItem = 4;  // n: varint, the next n keys were seen by a flush
constexpr uint8_t kCheckItem = 5;  // the state, five zigzag varints
constexpr uint8_t kFocusItem = 6;  // n: varint, the call since the last wait that saw a focus loss
constexpr uint8_t kShowFromItem = 7;  // n: varint, the wait a watcher's playback shows from
constexpr uint8_t kSessionItem = 8;   // text: the board's session token
constexpr uint8_t kDailyItem = 9;     // text day, varint seed: the daily level in force

constexpr size_t kVersionOffset = sizeof kRecordMagic;
constexpr size_t kFirstChunk = kVersionOffset + 2;

}  // namespace record_items
