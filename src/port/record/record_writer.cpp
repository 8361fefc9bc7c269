// Writing a recording: the header, events as they happen, the digest, each
// piece with its length and checksum (docs/recording.md).
#include <cstring>

#include "machine/crc32.h"
#include "port/record/record_format.h"
#include "port/record/record_format_items.h"

using namespace record_items;

namespace {

// Seven bits to a byte, lowest first, the top bit set on all but the last. Zero still takes one
// byte.
void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Puts the sign in the lowest bit so that small values of either sign stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Written as plain 64 bits, -1 would take ten bytes.
uint64_t ZigZag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

void PutSigned(std::string& out, int64_t value) {
    PutVarint(out, ZigZag(value));
}

// The length counts bytes and there is no terminator, so the text may hold zero bytes, as a file's
// contents can.
void PutText(std::string& out, const std::string& text) {
    PutVarint(out, text.size());
    out += text;
}

// The fields carry no names, so their order is part of the format.
void PutState(std::string& out, const RecordState& s) {
    PutSigned(out, s.mode);
    PutSigned(out, s.score);
    PutSigned(out, s.timeLeft);
    PutSigned(out, s.lives);
    PutSigned(out, s.level);
}

}  // namespace

std::string EncodeChunk(uint8_t tag, const std::string& payload) {
    std::string out(1, static_cast<char>(tag));
    PutVarint(out, payload.size());
    out += payload;
    // Covers the tag and the length as well as the payload, and is taken before its own four bytes
    // are added, low byte first.
    const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
    return out;
}

namespace {

std::string Chunk(uint8_t tag, const std::string& payload) {
    return EncodeChunk(tag, payload);
}

// Moves the waits gathered so far into pending. Every other event calls this first, or it would
// land ahead of waits that came before it. EncodeWait lets only one of the two forms, run or
// repeats, be filled at a time.
void FlushRepeats(RecordEncoder& e) {
    if (e.runCount > 0) {
        e.pending.push_back(static_cast<char>(kWaitItem));
        PutVarint(e.pending, e.runCount);
        e.pending += e.run;
        e.run.clear();
        e.runCount = 0;
    }
    if (e.repeats == 0)
        return;
    e.pending.push_back(static_cast<char>(kRepeatItem));
    PutVarint(e.pending, e.repeats);
    e.repeats = 0;
}

}  // namespace

std::string EncodeStart(const RecordHeader& header) {
    // The magic and the version stand in front of the first chunk, outside any checksum.
    std::string out(kRecordMagic, sizeof kRecordMagic);
    out.push_back(static_cast<char>(kRecordFormatVersion & 0xFF));
    out.push_back(static_cast<char>(kRecordFormatVersion >> 8));
    std::string h;
    PutText(h, header.programVersion);
    PutVarint(h, header.seed);
    PutText(h, header.backend);
    PutVarint(h, header.startTime);
    PutVarint(h, header.startReading);
    PutVarint(h, header.files.size());
    for (const RecordedFile& f : header.files) {
        PutText(h, f.name);
        // The flag tells a missing file (0, nothing after it) from an empty one (1, then a length
        // of 0).
        h.push_back(f.present ? 1 : 0);
        if (f.present)
            PutText(h, f.contents);
    }
    PutText(h, header.keyBindings);
    h.push_back(header.pauseOnFocusLoss ? 1 : 0);
    return out + Chunk(kHeaderTag, h);
}

void EncodeWait(RecordEncoder& e, uint64_t reading) {
    // The clock is monotonic; a reading from before the last one cannot occur.
    const uint64_t step = reading >= e.lastReading ? (reading - e.lastReading) / kStepUnit : 0;
    // Moves on by whole units only, so the remainder counts towards the next wait and the error
    // never adds up. With a unit of 1000, readings of 1500 and 3000 after 0 give steps 1 and 2;
    // dividing each difference alone would give 1 and 1.
    e.lastReading += step * kStepUnit;
    ++e.waits;
    // Steps 5, 7, 7, 7, 9 become a run of two (5, 7), a repeat count of 2, then a new run starting
    // with 9. The repeat item holds no step of its own, and lastStep outlives TakeChunk, so a
    // repeat may refer to a step in the piece before.
    if (e.haveStep && step == e.lastStep) {
        if (e.runCount > 0)
            FlushRepeats(e);  // the run, before the repeats of its last step
        ++e.repeats;
        return;
    }
    if (e.repeats > 0)
        FlushRepeats(e);
    PutVarint(e.run, step);
    ++e.runCount;
    e.lastStep = step;
    e.haveStep = true;
}

void EncodeKey(RecordEncoder& e, uint8_t scanCode, bool down, char typed) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kKeyItem));
    e.pending.push_back(static_cast<char>((scanCode & 0x7F) | (down ? 0x80 : 0)));
    // A release is written with a zero here, whatever typed holds.
    e.pending.push_back(down ? typed : '\0');
}

void EncodeFlush(RecordEncoder& e, uint64_t count) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kFlushItem));
    PutVarint(e.pending, count);
}

void EncodeCheck(RecordEncoder& e, const RecordState& state) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kCheckItem));
    PutState(e.pending, state);
}

void EncodeFocus(RecordEncoder& e, uint64_t call) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kFocusItem));
    PutVarint(e.pending, call);
}

void EncodeShowFrom(RecordEncoder& e, uint64_t wait) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kShowFromItem));
    PutVarint(e.pending, wait);
}

void EncodeSession(RecordEncoder& e, const std::string& token) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kSessionItem));
    PutText(e.pending, token);
}

void EncodeDaily(RecordEncoder& e, const std::string& day, uint32_t seed) {
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kDailyItem));
    PutText(e.pending, day);
    PutVarint(e.pending, seed);
}

// Empties pending but leaves the clock, the step and the wait count, which run on across pieces.
// With nothing to write it returns "" and not an empty chunk.
std::string TakeChunk(RecordEncoder& e) {
    FlushRepeats(e);
    if (e.pending.empty())
        return "";
    std::string out = Chunk(kEventsTag, e.pending);
    e.pending.clear();
    return out;
}

std::string EncodeEnd(RecordEncoder& e, RecordDigest digest) {
    std::string out = TakeChunk(e);
    // The encoder's own count replaces whatever the caller put there; digest is a copy, so the
    // caller does not see the change.
    digest.waits = e.waits;
    std::string d;
    PutState(d, digest.state);
    PutSigned(d, digest.entryMode);
    PutSigned(d, digest.entryPlace);
    PutText(d, digest.entryName.substr(0, kRecordMaxText));
    for (int k = 0; k < 8; ++k)
        d.push_back(static_cast<char>((digest.pictureHash >> (8 * k)) & 0xFF));
    PutVarint(d, digest.waits);
    d.push_back(digest.endedByQuit ? 1 : 0);
    return out + Chunk(kDigestTag, d);
}
