/*
 * Walks a recording piece by piece and refuses it at the first fault, so that only bytes with
 * sound framing go on to a playback. CheckRecording tests the front of the bytes, then for each
 * piece its length and checksum before anything inside is read. The payload goes to ReadHeader or
 * ReadEvents through a Cursor of its own. One Clock lasts the whole walk: the header sets its
 * start, and the waits of each events piece read push it on through AddWaits. The digest's value
 * is not compared here; the piece only has to be there and come last.
 */
#include "board/recording_check.h"

#include <array>
#include <cstring>
#include <limits>

#include "port/record/record_format.h"
#include "port/record/record_format_items.h"

namespace {

// The pieces and items of the bytes (docs/recording.md), as the game's own
// writer and reader know them. The board links none of the game, so it
// reads them itself, only as far as it needs.
using namespace record_items;
constexpr size_t kFirstPiece = kFirstChunk;

// The common reflected CRC-32, a byte at a time. The table is built on the first call and shared
// by later ones; no bytes at all give 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t k = 0; k < size; ++k)
        crc = table[(crc ^ data[k]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A bounds-checked reader that keeps at <= size, so size - at cannot wrap. It is passed by value,
// so a callee's reading does not move the caller's place. A failed read does not rewind.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Done() const { return at == size; }
    bool Byte(uint8_t& b) {
        if (at >= size)
            return false;
        b = data[at++];
        return true;
    }
    // Seven bits a byte, lowest first, with the high bit set while more follow: AC 02 is 44 + (2
    // << 7) = 300.
    bool Varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = 0;
            // The tenth byte has room for bit 63 alone, so anything above 1 would overflow 64
            // bits.
            if (!Byte(b) || (shift == 63 && b > 1))
                return false;
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Text(std::string& text, uint64_t max) {
        uint64_t length = 0;
        if (!Varint(length) || length > max || length > size - at)
            return false;
        text.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    }
    bool Skip(int varints) {
        uint64_t ignored = 0;
        for (int k = 0; k < varints; ++k) {
            if (!Varint(ignored))
                return false;
        }
        return true;
    }
};

// Takes a single plain name under data/: "data/a.txt" passes, while "data/", "data/../x" and
// "data/a/b" fail, by length, leading dot and second slash.
bool PlainDataName(const std::string& name) {
    if (name.size() <= 5 || name.compare(0, 5, "data/") != 0 || name[5] == '.')
        return false;
    for (size_t k = 5; k < name.size(); ++k) {
        const char c = name[k];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// "" or what is wrong with the header.
std::string ReadHeader(Cursor c, RecordingCheck& check, uint64_t& startReading) {
    uint64_t seed = 0, startTime = 0, files = 0;
    std::string backend;
    // The fields have no tags, so the order of these reads is the format itself. The || chain
    // stops at the first failure.
    if (!c.Text(check.programVersion, kRecordMaxText) || !c.Varint(seed) ||
        seed > std::numeric_limits<uint32_t>::max() || !c.Text(backend, kRecordMaxText) ||
        !c.Varint(startTime) || !c.Varint(startReading) || !c.Varint(files) ||
        files > kRecordMaxFiles)
        return "its fields";
    check.seed = static_cast<uint32_t>(seed);
    for (uint64_t k = 0; k < files; ++k) {
        std::string name, contents;
        uint8_t present = 0;
        // The contents follow only when present is 1; they are read to step over them, then
        // dropped.
        if (!c.Text(name, kRecordMaxText) || !PlainDataName(name) || !c.Byte(present) ||
            present > 1 || (present == 1 && !c.Text(contents, kRecordMaxFile)))
            return "a data file";
    }
    std::string keys;
    uint8_t flags = 0;
    // Bytes left over after the flags also refuse the header.
    if (!c.Text(keys, kRecordMaxText) || !c.Byte(flags) || flags > 1 || !c.Done())
        return "its settings";
    return "";
}

// The clock and the waits so far, to hold them to a real session's limits.
struct Clock {
    uint64_t startReading = 0;
    uint64_t reading = 0;
    uint64_t step = 0;
    // A step of 0 is a legal wait, so step alone cannot tell whether one has been read.
    bool haveStep = false;
    uint64_t waits = 0;
};

// "" or what is wrong; beyond is set when the limits of a session are passed.
std::string AddWaits(Clock& clock, uint64_t count, bool& beyond) {
    // Subtracting keeps the test from overflowing on a huge count; waits never passes the maximum,
    // so the difference cannot wrap.
    if (count > kRecordMaxWaits - clock.waits) {
        beyond = true;
        return "more than " + std::to_string(kRecordMaxWaits) + " waits";
    }
    if (clock.step != 0 && count > (UINT64_MAX - clock.reading) / clock.step)
        return "the clock runs past its end";
    // The reading starts at 0, not at startReading, so the first step carries the whole first
    // reading. With a start of 1000, a first step of 1500 gives a span of 500 and one of 900 is
    // refused. Readings never fall after that, so the subtraction below cannot wrap.
    if (clock.waits == 0 && clock.reading + clock.step < clock.startReading)
        return "the first clock reading comes before the start";
    clock.reading += count * clock.step;
    clock.waits += count;
    if (clock.reading - clock.startReading > kRecordMaxSpan) {
        beyond = true;
        return "a clock span of more than " + std::to_string(kRecordMaxSpan / 3600000000000u) +
               " hours";
    }
    return "";
}

// Reads the items of one piece. known is cleared at an item this board
// does not know: a newer game may add some, and its playback decides.
std::string ReadEvents(Cursor c, Clock& clock, bool& known, bool& beyond) {
    while (known && !c.Done()) {
        uint8_t tag = 0;
        uint64_t n = 0;
        c.Byte(tag);
        if (tag == kWaitItem) {
            // Each step takes at least one byte, so a count above the bytes left must be false.
            if (!c.Varint(n) || n == 0 || n > c.size - c.at)
                return "a damaged run of waits";
            for (uint64_t k = 0; k < n; ++k) {
                uint64_t step = 0;
                // Divides before multiplying, so neither step * kStepUnit nor its sum with the
                // reading can overflow.
                if (!c.Varint(step) || step > (UINT64_MAX - clock.reading) / kStepUnit)
                    return "a damaged run of waits";
                clock.step = step * kStepUnit;
                clock.haveStep = true;
                if (std::string why = AddWaits(clock, 1, beyond); !why.empty())
                    return why;
            }
        } else if (tag == kRepeatItem) {
            // Adds the last step n more times in one go, without a loop. That step may come from
            // an earlier piece, as the clock outlives them.
            if (!c.Varint(n) || n == 0 || !clock.haveStep)
                return "a damaged repeat";
            if (std::string why = AddWaits(clock, n, beyond); !why.empty())
                return why;
        } else if (tag == kKeyItem) {
            uint8_t code = 0, typed = 0;
            if (!c.Byte(code) || !c.Byte(typed))
                return "a damaged key";
        } else if (tag == kFlushItem || tag == kFocusItem || tag == kShowFromItem) {
            if (!c.Varint(n))
                return "a damaged item";
        } else if (tag == kCheckItem) {
            if (!c.Skip(5))
                return "a damaged check";
        } else {
            // The item's length is unknown, so the rest of the piece cannot be read. The caller
            // keeps the flag, so later events pieces get only the framing and checksum tests.
            known = false;
        }
    }
    return "";
}

// Starts from a fresh result, so a refusal carries no version or seed even when the header was
// read.
RecordingCheck Refuse(int status, std::string words) {
    RecordingCheck r;
    r.status = status;
    r.words = std::move(words);
    return r;
}

RecordingCheck Damaged(size_t at, const std::string& what) {
    return Refuse(
        400, "not verified: at byte " + std::to_string(at) + ": " + what + "; nothing was played");
}

}  // namespace

RecordingCheck CheckRecording(const std::string& bytes, const std::string& acceptedVersion) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < kFirstPiece || std::memcmp(p, kRecordMagic, sizeof kRecordMagic) != 0)
        return Refuse(400, "not a recorded game");
    const unsigned version = p[8] | static_cast<unsigned>(p[9]) << 8;
    if (version != kRecordFormatVersion)
        return Refuse(400, "a recording of format version " + std::to_string(version) +
                               "; this board takes version " +
                               std::to_string(kRecordFormatVersion));
    RecordingCheck check;
    Clock clock;
    bool known = true;  // every item so far was one this board reads
    bool digest = false;
    for (size_t offset = kFirstPiece; offset < bytes.size();) {
        Cursor c{p, bytes.size(), offset};
        uint8_t tag = 0;
        uint64_t length = 0;
        if (!c.Byte(tag) || !c.Varint(length) || length + 4 > bytes.size() - c.at)
            return Damaged(offset, "cut short");
        // Must come before length is used as an index: a length of 2^64 - 1 wraps to 3 in length +
        // 4 and gets past the test above.
        if (length > kRecordMaxChunk)
            return Damaged(offset, "a piece too large");
        const size_t payload = c.at;
        uint32_t stored = 0;
        for (int k = 0; k < 4; ++k)
            stored |= static_cast<uint32_t>(p[payload + length + k]) << (8 * k);
        // The sum covers tag and length as well as payload. For a piece at 100 with a payload of
        // 300, the length fills 101-102, the payload 103-402 and the sum 403-406, and the next
        // piece starts at 407.
        if (Crc32(p + offset, payload + length - offset) != stored)
            return Damaged(offset, "the checksum does not match (damaged)");
        const Cursor piece{p + payload, length};
        std::string why;
        bool beyond = false;
        if (offset == kFirstPiece) {
            if (tag != kHeaderTag)
                return Refuse(400, "not verified: at byte " + std::to_string(offset) +
                                       ": no header; nothing was played");
            why = ReadHeader(piece, check, clock.startReading);
            if (!why.empty())
                return Refuse(400, "the header is damaged (" + why + ")");
            if (!acceptedVersion.empty() && check.programVersion != acceptedVersion)
                return Refuse(422, "recorded by plimbo " + check.programVersion +
                                       "; this board ranks plimbo " + acceptedVersion);
        } else if (digest) {
            return Damaged(offset, "bytes after the final digest");
        } else if (tag == kEventsTag) {
            why = ReadEvents(piece, clock, known, beyond);
        } else if (tag == kDigestTag) {
            digest = true;
        } else {
            known = false;  // a piece of a newer game: its playback decides
        }
        // Goes before the test of why, which is set in this case too and would report damage
        // instead.
        if (beyond)
            return Refuse(400, why + "; no real session holds that");
        if (!why.empty())
            return Damaged(offset, why);
        offset = payload + length + 4;
    }
    // Also catches a recording that ends before its first piece, where the loop never runs.
    if (!digest)
        return Damaged(bytes.size(), "cut short: the final digest is missing");
    return check;
}
