// Reading a recording: every piece checked, every item bounded, so a
// damaged or hostile file ends in a reason, never in a wild read.
#include <cstring>
#include <limits>

#include "machine/crc32.h"
#include "port/record/record_format.h"
#include "port/record/record_format_items.h"

using namespace record_items;

namespace {

// Reads one piece of the file; every read is checked against the end.
struct Cursor {
    // The cursor borrows the bytes and does not own them, so they must outlive it. NextChunk
    // starts one partway into the whole file; the parsers get one that covers a single payload, so
    // they cannot run on into the checksum after it.
    Cursor(const uint8_t* d, size_t n, size_t start = 0) : data(d), size(n), at(start) {}
    const uint8_t* data;
    size_t size;
    // Stays at or below size, which is why size - at can be used without wrapping.
    size_t at;
    std::string error;

    // Keeps the first reason, the one closest to the cause, and returns false so that a caller can
    // report and give up in one return.
    bool Fail(const std::string& what) {
        if (error.empty())
            error = what;
        return false;
    }
    bool Byte(uint8_t& value) {
        if (at >= size)
            return Fail("ends inside an item");
        value = data[at++];
        return true;
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 0xAC 0x02 gives 44
    // + (2 << 7) = 300. When it fails, value may hold the bits read so far.
    bool Varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = 0;
            if (!Byte(b))
                return false;
            // The tenth byte may only carry the top bit of 64.
            if (shift == 63 && b > 1)
                return Fail("a number too large");
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return Fail("a number too large");
    }
    // The limit itself is allowed. A value beyond it is already stored when this fails, so callers
    // must look at the result before using it.
    bool Bounded(uint64_t& value, uint64_t max, const char* what) {
        if (!Varint(value))
            return false;
        if (value > max)
            return Fail(std::string(what) + " out of range");
        return true;
    }
    bool Signed(int64_t& value, int64_t min, int64_t max, const char* what) {
        uint64_t raw = 0;
        if (!Varint(raw))
            return false;
        // Zigzag puts the sign in the lowest bit, so small negative numbers stay short: raw 3
        // gives 1 ^ -1 = -2, and raw 4 gives 2 ^ 0 = 2.
        value = static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
        if (value < min || value > max)
            return Fail(std::string(what) + " out of range");
        return true;
    }
    bool Text(std::string& text, size_t max, const char* what) {
        uint64_t length = 0;
        if (!Bounded(length, max, what))
            return false;
        // Compared with what is left rather than added to at, so no length can wrap the sum. It
        // also comes before assign, which would otherwise read past the end.
        if (length > size - at)
            return Fail("ends inside an item");
        text.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    }
    // Read at 64 bits and range-checked before narrowing, so a value too large is refused rather
    // than wrapped into a plausible one.
    bool Int16(int16_t& value, const char* what) {
        int64_t v = 0;
        if (!Signed(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(),
                    what))
            return false;
        value = static_cast<int16_t>(v);
        return true;
    }
    // The order of the reads is the order in the file. Check items and the final digest share this
    // layout, so a change here changes both.
    bool State(RecordState& s) {
        int64_t score = 0;
        if (!Int16(s.mode, "mode") ||
            !Signed(score, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    "score") ||
            !Int16(s.timeLeft, "time left") || !Int16(s.lives, "lives") || !Int16(s.level, "level"))
            return false;
        s.score = static_cast<int32_t>(score);
        return true;
    }
    bool Done() const { return at == size; }
};

// A data file's name: one plain name in data/, so that a playback writing
// the recorded files into its scratch folder cannot be led anywhere else.
bool GoodFileName(const std::string& name) {
    const std::string folder = "data/";
    // The folder's name alone is refused too: something must follow the slash.
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0)
        return false;
    // No leading dot, which rules out "data/." and "data/.." although dots are allowed further on.
    if (name[folder.size()] == '.')
        return false;
    // A slash or backslash is not among the allowed characters, so "data/a/b" fails and the name
    // cannot reach into another folder.
    for (size_t i = folder.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Reads the fields in file order. On failure h is left partly filled, which does no harm as
// ReadRecording then refuses the whole recording.
bool ParseHeader(Cursor& c, RecordHeader& h) {
    uint64_t seed = 0;
    uint64_t count = 0;
    if (!c.Text(h.programVersion, kRecordMaxText, "program version") ||
        !c.Bounded(seed, std::numeric_limits<uint32_t>::max(), "seed") ||
        !c.Text(h.backend, kRecordMaxText, "back end") || !c.Varint(h.startTime) ||
        !c.Varint(h.startReading) || !c.Bounded(count, kRecordMaxFiles, "file count"))
        return false;
    h.seed = static_cast<uint32_t>(seed);
    // The count was bounded above, which also limits the search for duplicates, where each name is
    // compared with all those before it.
    for (uint64_t i = 0; i < count; ++i) {
        RecordedFile f;
        uint8_t present = 0;
        if (!c.Text(f.name, kRecordMaxText, "file name") || !c.Byte(present))
            return false;
        if (!GoodFileName(f.name))
            return c.Fail("a data file with a bad name");
        // Playback writes or removes the files one after the other, so a second entry of the same
        // name would undo the first.
        for (const RecordedFile& other : h.files) {
            if (other.name == f.name)
                return c.Fail("a data file twice");
        }
        if (present > 1)
            return c.Fail("a bad data file flag");
        f.present = present == 1;
        // Contents follow only when the flag is 1. An absent file is still listed, because
        // playback removes it from its folder to start as the recording did.
        if (f.present && !c.Text(f.contents, kRecordMaxFile, "data file size"))
            return false;
        h.files.push_back(std::move(f));
    }
    uint8_t flags = 0;
    if (!c.Text(h.keyBindings, kRecordMaxText, "key bindings") || !c.Byte(flags))
        return false;
    // Only the lowest bit has a meaning; any other bit makes the header bad rather than being
    // ignored.
    if (flags > 1)
        return c.Fail("bad settings flags");
    h.pauseOnFocusLoss = flags == 1;
    if (!c.Done())
        return c.Fail("extra bytes at the end of the header");
    return true;
}

// Where the events have got to while a recording is read.
struct Timeline {
    uint64_t startReading = 0;  // the header's
    // The last wait's clock reading in nanoseconds. It starts at zero, not at startReading, so the
    // first step of a file carries the whole reading.
    uint64_t reading = 0;
    uint64_t step = 0;
    // Needed beside step because a step of zero is valid and cannot stand for "none yet".
    bool haveStep = false;
    bool afterWait = false;  // the last item was a wait
    // Counted over all the pieces so far; the digest must give the same number.
    uint64_t waits = 0;
    uint64_t flushKeysDue = 0;  // keys still to come after a flush item
    // When set, NextPiece refuses the file outright instead of keeping the pieces before this one.
    std::string refusal;        // beyond what any real session holds
};

// Adds count waits as one item, the first at first and the others t.step apart. The callers make
// sure that count is at least 1 and that first did not overflow. The timeline moves on only after
// every check has passed.
bool AddWaits(Cursor& c, Timeline& t, std::vector<RecordItem>& items, uint64_t first,
              uint64_t count) {
    // The last of them must still be a reading.
    if (count > 1 && t.step != 0 &&
        (count - 1) > (std::numeric_limits<uint64_t>::max() - first) / t.step)
        return c.Fail("the clock runs past its end");
    // t.waits never passes the limit, so the subtraction cannot wrap. This bound matters most for
    // a repeat, where a few bytes can stand for a vast number of waits.
    if (count > kRecordMaxWaits - t.waits) {
        t.refusal = "more than " + std::to_string(kRecordMaxWaits) + " waits";
        return c.Fail(t.refusal);
    }
    // Checking the very first wait is enough, as readings never go back after it. It also keeps
    // last - t.startReading below from wrapping.
    if (t.waits == 0 && first < t.startReading)
        return c.Fail("the first clock reading comes before the start");
    // With first 10000000, a step of 2000000 and a count of 4, the last reading is 16000000.
    const uint64_t last = first + (count - 1) * t.step;
    if (last - t.startReading > kRecordMaxSpan) {
        t.refusal = "a clock span of more than " + std::to_string(kRecordMaxSpan / 3600000000000u) +
                    " hours";
        return c.Fail(t.refusal);
    }
    // Playback works out each reading as reading + n * step, so a long even run costs one item and
    // not one per wait.
    RecordItem item;
    item.kind = RecordItem::Kind::Wait;
    item.reading = first;
    item.step = t.step;
    item.count = count;
    items.push_back(item);
    t.reading = last;
    t.waits += count;
    t.afterWait = true;
    return true;
}

// A run of waits, each its own step after the last.
bool ParseWaitRun(Cursor& c, Timeline& t, std::vector<RecordItem>& items) {
    uint64_t count = 0;
    if (!c.Varint(count))
        return false;
    // Each step takes a byte at least.
    if (count == 0 || count > c.size - c.at)
        return c.Fail(count == 0 ? "a run of no waits" : "ends inside an item");
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t step = 0;
        if (!c.Varint(step))
            return false;
        // Dividing the room left by the unit covers both the multiplication and the addition that
        // follow.
        if (step > (std::numeric_limits<uint64_t>::max() - t.reading) / kStepUnit)
            return c.Fail("the clock runs past its end");
        // From microseconds to nanoseconds: a step of 2500 takes two bytes in the file and becomes
        // 2500000. It is kept in t because a later repeat uses it.
        t.step = step * kStepUnit;
        t.haveStep = true;
        if (!AddWaits(c, t, items, t.reading + t.step, 1))
            return false;
    }
    return true;
}

// More waits, each the last step later.
bool ParseRepeat(Cursor& c, Timeline& t, std::vector<RecordItem>& items) {
    uint64_t count = 0;
    if (!c.Varint(count))
        return false;
    // The step may come from an earlier piece, as the timeline carries over, so a repeat can open
    // a piece.
    if (!t.haveStep)
        return c.Fail("a repeat before any wait");
    if (count == 0)
        return c.Fail("a repeat of no waits");
    if (t.step > std::numeric_limits<uint64_t>::max() - t.reading)
        return c.Fail("the clock runs past its end");
    // The repeat begins one step after the last wait: from reading 16000000 with step 2000000, a
    // count of 3 gives 18000000, 20000000 and 22000000.
    return AddWaits(c, t, items, t.reading + t.step, count);
}

bool ParseKey(Cursor& c, Timeline& t, RecordItem& item) {
    uint8_t code = 0;
    uint8_t typed = 0;
    if (!c.Byte(code) || !c.Byte(typed))
        return false;
    item.kind = RecordItem::Kind::Key;
    // The top bit tells a press from a release: 0x99 is scan code 0x19 going down, 0x19 the same
    // key coming up.
    item.scanCode = code & 0x7F;
    item.down = (code & 0x80) != 0;
    item.typed = static_cast<char>(typed);
    if (!item.down && item.typed != 0)
        return c.Fail("a key release that types");
    // Keys of a flush are ordinary key items; this count is all that ties them to the flush before
    // them.
    if (t.flushKeysDue > 0)
        --t.flushKeysDue;
    return true;
}

// An item that is not a wait, read into item: false with the reason when it
// is bad. afterWait: the item before it was a wait.
bool ParseMark(Cursor& c, Timeline& t, uint8_t tag, bool afterWait, RecordItem& item) {
    switch (tag) {
        case kKeyItem:
            return ParseKey(c, t, item);
        case kFlushItem:
            item.kind = RecordItem::Kind::Flush;
            if (!c.Bounded(item.count, kRecordMaxChunk, "flush count"))
                return false;
            if (item.count == 0)
                return c.Fail("a flush of no keys");
            // From here ParseEvents accepts nothing but keys until this many have come, so
            // playback can take the next count items as keys without looking at their kind.
            t.flushKeysDue = item.count;
            return true;
        case kFocusItem:
            item.kind = RecordItem::Kind::Focus;
            // Counted from zero: 0 is the first question about the focus after a wait, matching
            // focusCalls in playback.
            return c.Bounded(item.count, 1000, "focus call");
        case kShowFromItem:
            item.kind = RecordItem::Kind::ShowFrom;
            // The limit excludes nothing, so this fails only when the number itself cannot be
            // read.
            return c.Bounded(item.count, UINT64_MAX, "show-from wait");
        case kSessionItem:
            item.kind = RecordItem::Kind::Session;
            if (!c.Text(item.text, kRecordMaxText, "session token"))
                return false;
            // Fail returns false, so the right side only adds the reason.
            return GoodSessionToken(item.text) || c.Fail("a bad session token");
        case kDailyItem:
            item.kind = RecordItem::Kind::Daily;
            if (!c.Text(item.text, kRecordMaxText, "day") ||
                !c.Bounded(item.count, std::numeric_limits<uint32_t>::max(), "daily seed"))
                return false;
            return GoodDay(item.text) || c.Fail("a bad day");
        case kCheckItem:
            item.kind = RecordItem::Kind::Check;
            if (!c.State(item.state))
                return false;
            // A check is taken as a wait ends, so it comes right after one.
            if (!afterWait)
                return c.Fail(t.waits == 0 ? "a check before any wait"
                                           : "a check that follows no wait");
            return true;
        default:
            return c.Fail("an unknown item " + std::to_string(tag));
    }
}

bool ParseEvents(Cursor& c, Timeline& t, std::vector<RecordItem>& items) {
    while (!c.Done()) {
        uint8_t tag = 0;
        c.Byte(tag);
        // Taken and cleared before the item is read; AddWaits sets it again. A second check in a
        // row, or one after a key, is therefore refused.
        const bool afterWait = t.afterWait;
        t.afterWait = false;
        if (t.flushKeysDue > 0 && tag != kKeyItem)
            return c.Fail("a flush without its keys");
        if (tag == kWaitItem) {
            if (!ParseWaitRun(c, t, items))
                return false;
        } else if (tag == kRepeatItem) {
            if (!ParseRepeat(c, t, items))
                return false;
        } else {
            RecordItem item;
            if (!ParseMark(c, t, tag, afterWait, item))
                return false;
            items.push_back(item);
        }
    }
    // A flush and its keys must lie in the same piece, since each piece is accepted or dropped as
    // a whole.
    if (t.flushKeysDue > 0)
        return c.Fail("a flush without its keys");
    return true;
}

bool ParseDigest(Cursor& c, RecordDigest& d) {
    uint8_t quit = 0;
    if (!c.State(d.state) || !c.Int16(d.entryMode, "entry mode") ||
        !c.Int16(d.entryPlace, "entry place") || !c.Text(d.entryName, kRecordMaxText, "name"))
        return false;
    uint64_t hash = 0;
    // The hash is eight plain bytes, lowest first, not a varint.
    for (int k = 0; k < 8; ++k) {
        uint8_t b = 0;
        if (!c.Byte(b))
            return false;
        hash |= static_cast<uint64_t>(b) << (8 * k);
    }
    d.pictureHash = hash;
    if (!c.Varint(d.waits) || !c.Byte(quit))
        return false;
    if (quit > 1)
        return c.Fail("a bad end flag");
    d.endedByQuit = quit == 1;
    if (!c.Done())
        return c.Fail("extra bytes at the end of the digest");
    return true;
}

std::string At(size_t offset) {
    return "at byte " + std::to_string(offset) + ": ";
}

// One piece from bytes at offset: "" and the piece, or what is wrong with it.
std::string NextChunk(const std::string& bytes, size_t offset, uint8_t& tag, size_t& payloadAt,
                      size_t& payloadSize, size_t& end) {
    // A piece is a tag byte, a varint length, the payload and a four-byte checksum. With offset 10
    // and length 300, the length takes bytes 11 and 12, the payload starts at 13, the checksum at
    // 313, and end is 317.
    Cursor c{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), offset};
    uint64_t length = 0;
    // The exact wording of Varint's error is compared here; rewording it there would turn a bad
    // length into "cut short".
    if (!c.Byte(tag) || !c.Varint(length))
        return c.error == "a number too large" ? "a bad piece length" : "cut short";
    // Must come before the next check, where length + 4 could wrap for a huge length.
    if (length > kRecordMaxChunk)
        return "a piece too large";
    if (length + 4 > bytes.size() - c.at)
        return "cut short";
    payloadAt = c.at;
    payloadSize = length;
    end = c.at + length + 4;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t stored = 0;
    for (int k = 0; k < 4; ++k)
        stored |= static_cast<uint32_t>(p[payloadAt + length + k]) << (8 * k);
    // The checksum covers the tag and the length as well as the payload, so a changed tag is
    // caught before anyone acts on it.
    if (Crc32(p + offset, payloadAt + length - offset) != stored)
        return "the checksum does not match (damaged)";
    return "";
}

}  // namespace

// Accepts only visible ASCII, 0x21 to 0x7E: no spaces, control characters or zero bytes, and not
// an empty text.
bool GoodSessionToken(const std::string& text) {
    if (text.empty() || text.size() > kRecordMaxText)
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F)
            return false;
    }
    return true;
}

// Checks the shape only: four digits, a dash, two digits, a dash, two digits. Whether such a month
// or day exists is not judged.
bool GoodDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

namespace {

// The magic and the format version before the first piece: "" or what is
// wrong with them.
std::string Preamble(const std::string& bytes) {
    if (bytes.size() < sizeof kRecordMagic ||
        std::memcmp(bytes.data(), kRecordMagic, sizeof kRecordMagic) != 0)
        return "not a recorded game";
    if (bytes.size() < kFirstChunk)
        return "cut short before its header";
    // Two bytes, lowest first. The casts to uint8_t keep a byte of 0x80 or more from spreading its
    // sign over the upper bits.
    const auto version =
        static_cast<uint16_t>(static_cast<uint8_t>(bytes[kVersionOffset]) |
                              static_cast<uint8_t>(bytes[kVersionOffset + 1]) << 8);
    if (version != kRecordFormatVersion)
        return "a recording of format version " + std::to_string(version) +
               "; this program reads version " + std::to_string(kRecordFormatVersion);
    return "";
}

// The first piece, which must be the header: "" with end past it, or what
// is wrong with it.
std::string HeaderPiece(const std::string& bytes, RecordHeader& header, size_t& end) {
    uint8_t tag = 0;
    size_t payloadAt = 0;
    size_t payloadSize = 0;
    // Preamble must have passed first: it makes sure that the file reaches kFirstChunk.
    std::string problem = NextChunk(bytes, kFirstChunk, tag, payloadAt, payloadSize, end);
    if (problem.empty() && tag != kHeaderTag)
        problem = "no header";
    if (problem.empty()) {
        Cursor c{reinterpret_cast<const uint8_t*>(bytes.data()) + payloadAt, payloadSize};
        if (!ParseHeader(c, header))
            problem = "the header is damaged (" + c.error + ")";
    }
    return problem;
}

// One piece after the header, at offset: what it adds to r, with end past
// it. Ok; Damaged with problem, where the good prefix ends; or Refused with
// r.damage set, for a file no real session could have written.
RecordRead NextPiece(const std::string& bytes, size_t offset, Timeline& t, Recording& r,
                     size_t& end, std::string& problem) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    uint8_t tag = 0;
    size_t payloadAt = 0;
    size_t payloadSize = 0;
    problem = NextChunk(bytes, offset, tag, payloadAt, payloadSize, end);
    if (!problem.empty())
        return RecordRead::Damaged;
    // The digest has to be the last piece. Whatever follows makes the file damaged, even a
    // well-formed piece, though the digest already read stays in r.
    if (r.digest) {
        problem = "bytes after the final digest";
    } else if (tag == kEventsTag) {
        // A piece is all or nothing: the good prefix ends at a piece.
        std::vector<RecordItem> piece;
        // Parsing works on a copy, so a piece that fails halfway leaves neither its waits nor its
        // clock behind.
        Timeline next = t;
        Cursor c{p + payloadAt, payloadSize};
        if (ParseEvents(c, next, piece)) {
            r.items.insert(r.items.end(), piece.begin(), piece.end());
            t = next;
        } else if (!next.refusal.empty()) {
            // Not a session any game played: nothing of it is played.
            r.damage = At(offset) + next.refusal + "; no real session holds that";
            // Items of earlier good pieces go too, unlike with damage, where they are kept.
            r.items.clear();
            return RecordRead::Refused;
        } else {
            problem = "a damaged piece (" + c.error + ")";
        }
    } else if (tag == kDigestTag) {
        RecordDigest d;
        Cursor c{p + payloadAt, payloadSize};
        if (!ParseDigest(c, d)) {
            problem = "a damaged digest (" + c.error + ")";
        } else if (d.waits != t.waits) {
            // The digest is not stored on a mismatch, so playback cannot verify against it.
            problem = "the digest counts " + std::to_string(d.waits) + " waits, the file " +
                      std::to_string(t.waits);
        } else {
            r.digest = d;
        }
    } else {
        problem = "an unknown piece";
    }
    return problem.empty() ? RecordRead::Ok : RecordRead::Damaged;
}

}  // namespace

// Refused means nothing can be played. Damaged leaves the header and the good pieces in r with the
// reason in r.damage: StartPlayback still plays those, and FinishPlayback then reports the
// recording as not verified.
RecordRead ReadRecording(const std::string& bytes, Recording& r) {
    r = Recording{};
    if (std::string problem = Preamble(bytes); !problem.empty()) {
        r.damage = problem;
        return RecordRead::Refused;
    }
    size_t end = 0;
    if (std::string problem = HeaderPiece(bytes, r.header, end); !problem.empty()) {
        r.damage = At(kFirstChunk) + problem;
        r.items.clear();
        return RecordRead::Refused;
    }
    size_t offset = end;
    Timeline t;
    t.startReading = r.header.startReading;
    // An accepted piece is at least six bytes long, so offset moves on each time round and the
    // loop ends.
    while (offset < bytes.size()) {
        std::string problem;
        const RecordRead read = NextPiece(bytes, offset, t, r, end, problem);
        // NextPiece has already set r.damage in this case.
        if (read == RecordRead::Refused)
            return read;
        if (read == RecordRead::Damaged) {
            r.damage = At(offset) + problem;
            return RecordRead::Damaged;
        }
        offset = end;
    }
    // A file that stops exactly between two pieces has no other sign of being cut, so the missing
    // digest is what shows it.
    if (!r.digest) {
        r.damage = At(offset) + "cut short: the final digest is missing";
        return RecordRead::Damaged;
    }
    return RecordRead::Ok;
}
