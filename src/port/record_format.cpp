/*
 * Turns a recorded session into bytes and back. After the magic and a two-byte version the data is
 * a row of tagged, checksummed pieces: one header, then events pieces, then one digest. The
 * writing side feeds a RecordEncoder, which holds back waits so that equal steps fold together;
 * TakeChunk cuts what has gathered into a piece and EncodeEnd adds the digest. ReadRecording walks
 * the same row: NextChunk checks each piece, a Cursor decodes it, and a Timeline carries clock and
 * wait count from one events piece to the next. Damage keeps the items of the pieces before it; a
 * refusal leaves no items.
 */
#include "port/record_format.h"

#include "machine/crc32.h"

#include <cstring>
#include <limits>

namespace {

// Pieces of the file after the magic and version.
constexpr uint8_t kHeaderTag = 'H';
constexpr uint8_t kEventsTag = 'E';
constexpr uint8_t kDigestTag = 'D';

// Items inside an events piece.
// Steps are whole microseconds: the clock a recorded game sees is read to the
// microsecond, which keeps a step of a few milliseconds to two bytes.
constexpr uint8_t kWaitItem = 1;    // n: varint, then n steps: n waits, each step after the last
constexpr uint8_t kRepeatItem = 2;  // n: varint, n more waits each one step (the last) later
// Nanoseconds in one step unit: readings are held in nanoseconds, steps are written divided by
// this and multiplied back on reading.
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

// --- Writing -----------------------------------------------------------------

void PutVarint(std::string& out, uint64_t value) {
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02. Zero
    // still writes one byte.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

uint64_t ZigZag(int64_t value) {
    // The right shift spreads the sign over all 64 bits, so small negatives stay short too: 0, -1,
    // 1, -2 become 0, 1, 2, 3, and everything from -64 to 63 fits one varint byte.
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

void PutSigned(std::string& out, int64_t value) {
    PutVarint(out, ZigZag(value));
}

void PutText(std::string& out, const std::string& text) {
    PutVarint(out, text.size());
    out += text;
}

void PutState(std::string& out, const RecordState& s) {
    // The fields carry no names, so this order must stay that of Cursor::State; checks and the
    // digest both use it.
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
    // The checksum covers the tag and the length as well as the payload, so a changed length is
    // caught too. It is stored lowest byte first, as NextChunk puts it together.
    const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
    return out;
}

namespace {

std::string Chunk(uint8_t tag, const std::string& payload) {
    return EncodeChunk(tag, payload);
}

void FlushRepeats(RecordEncoder& e) {
    // EncodeWait never lets a run and repeats be held at once: it flushes one before starting the
    // other. Steps 5, 5, 5, 7 therefore give a run of one (5), a repeat of two, and a new run
    // holding 7. Every other item calls this first, or it would land ahead of waits that came
    // before it.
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

// --- Reading -----------------------------------------------------------------

// Reads one piece of the file; every read is checked against the end.
struct Cursor {
    Cursor(const uint8_t* d, size_t n, size_t start = 0) : data(d), size(n), at(start) {}
    const uint8_t* data;
    size_t size;
    // Never passes size, which is what lets Text subtract the two without wrapping.
    size_t at;
    std::string error;

    bool Fail(const std::string& what) {
        // The first failure is the one reported. Returning false lets a caller fail and return in
        // one statement.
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
    bool Varint(uint64_t& value) {
        value = 0;
        // Ten bytes at most, the last at shift 63. Longer spellings of a small number are
        // accepted: 80 00 reads as 0.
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
    bool Bounded(uint64_t& value, uint64_t max, const char* what) {
        if (!Varint(value))
            return false;
        // On failure value may already hold the number that was out of range, so callers use it
        // only after true.
        if (value > max)
            return Fail(std::string(what) + " out of range");
        return true;
    }
    bool Signed(int64_t& value, int64_t min, int64_t max, const char* what) {
        uint64_t raw = 0;
        if (!Varint(raw))
            return false;
        // Undoes ZigZag: raw 5 gives 2 ^ -1, which is -3; raw 4 gives 2 ^ 0, which is 2.
        value = static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
        if (value < min || value > max)
            return Fail(std::string(what) + " out of range");
        return true;
    }
    bool Text(std::string& text, size_t max, const char* what) {
        uint64_t length = 0;
        if (!Bounded(length, max, what))
            return false;
        // Compared with what is left rather than by adding to at, so a huge length cannot wrap
        // round. It also comes before the copy, so no memory is taken for bytes that are not
        // there.
        if (length > size - at)
            return Fail("ends inside an item");
        text.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    }
    bool Int16(int16_t& value, const char* what) {
        int64_t v = 0;
        // The range is checked at 64 bits, before the narrowing cast could turn a large number
        // into a plausible small one.
        if (!Signed(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(),
                    what))
            return false;
        value = static_cast<int16_t>(v);
        return true;
    }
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
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0)
        return false;
    // A leading dot is refused, which rules out "." and ".." as well as hidden names. The loop
    // below allows no slash, so the name cannot reach into a subfolder either.
    if (name[folder.size()] == '.')
        return false;
    for (size_t i = folder.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool ParseHeader(Cursor& c, RecordHeader& h) {
    uint64_t seed = 0;
    uint64_t count = 0;
    // Reads in the order EncodeStart writes. On failure h may be partly filled.
    if (!c.Text(h.programVersion, kRecordMaxText, "program version") ||
        !c.Bounded(seed, std::numeric_limits<uint32_t>::max(), "seed") ||
        !c.Text(h.backend, kRecordMaxText, "back end") || !c.Varint(h.startTime) ||
        !c.Varint(h.startReading) || !c.Bounded(count, kRecordMaxFiles, "file count"))
        return false;
    h.seed = static_cast<uint32_t>(seed);
    for (uint64_t i = 0; i < count; ++i) {
        RecordedFile f;
        uint8_t present = 0;
        if (!c.Text(f.name, kRecordMaxText, "file name") || !c.Byte(present))
            return false;
        if (!GoodFileName(f.name))
            return c.Fail("a data file with a bad name");
        // Names must be unique, so that no file's contents depend on which of two entries is
        // applied last. The count is already bounded, which keeps this pairwise search short.
        for (const RecordedFile& other : h.files) {
            if (other.name == f.name)
                return c.Fail("a data file twice");
        }
        if (present > 1)
            return c.Fail("a bad data file flag");
        f.present = present == 1;
        if (f.present && !c.Text(f.contents, kRecordMaxFile, "data file size"))
            return false;
        h.files.push_back(std::move(f));
    }
    uint8_t flags = 0;
    if (!c.Text(h.keyBindings, kRecordMaxText, "key bindings") || !c.Byte(flags))
        return false;
    if (flags > 1)
        return c.Fail("bad settings flags");
    h.pauseOnFocusLoss = flags == 1;
    // Leftover bytes mean that writer and reader disagree about the layout, so the header fails
    // even though each field was readable.
    if (!c.Done())
        return c.Fail("extra bytes at the end of the header");
    return true;
}

// Where the events have got to while a recording is read.
struct Timeline {
    uint64_t startReading = 0;  // the header's
    // The last wait's reading in nanoseconds. It starts at zero, so the first step of a recording
    // holds the whole clock reading, not a distance from startReading.
    uint64_t reading = 0;
    // The last step in nanoseconds. It outlives the piece it was read in, because a repeat may
    // open the next one.
    uint64_t step = 0;
    bool haveStep = false;
    bool afterWait = false;  // the last item was a wait
    uint64_t waits = 0;
    uint64_t flushKeysDue = 0;  // keys still to come after a flush item
    // When set, ReadRecording refuses the whole file; a failure that leaves it empty only ends the
    // good prefix.
    std::string refusal;        // beyond what any real session holds
};

// Adds one item standing for count waits at first, first + step and so on; first 1000, step 1000
// and count 3 mean readings 1000, 2000 and 3000. Callers pass a count of at least one and have
// checked that first itself does not overflow.
bool AddWaits(Cursor& c, Timeline& t, std::vector<RecordItem>& items, uint64_t first,
              uint64_t count) {
    // The last of them must still be a reading.
    if (count > 1 && t.step != 0 &&
        (count - 1) > (std::numeric_limits<uint64_t>::max() - first) / t.step)
        return c.Fail("the clock runs past its end");
    // The subtraction cannot wrap: waits grows only after passing this test, so it never exceeds
    // the limit.
    if (count > kRecordMaxWaits - t.waits) {
        t.refusal = "more than " + std::to_string(kRecordMaxWaits) + " waits";
        return c.Fail(t.refusal);
    }
    // Testing the first wait is enough, because steps are unsigned and readings never go back. It
    // also keeps the span subtraction below from wrapping.
    if (t.waits == 0 && first < t.startReading)
        return c.Fail("the first clock reading comes before the start");
    const uint64_t last = first + (count - 1) * t.step;
    if (last - t.startReading > kRecordMaxSpan) {
        t.refusal = "a clock span of more than " + std::to_string(kRecordMaxSpan / 3600000000000u) +
                    " hours";
        return c.Fail(t.refusal);
    }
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

bool ParseEvents(Cursor& c, Timeline& t, std::vector<RecordItem>& items) {
    // Both t and items may be half changed when this fails, so ReadRecording passes copies and
    // takes them over only on success.
    while (!c.Done()) {
        uint8_t tag = 0;
        c.Byte(tag);
        // Taken and cleared for every item, so only the item directly after a wait sees it set. As
        // t carries over, a check may open a piece when the one before ended in a wait.
        const bool afterWait = t.afterWait;
        t.afterWait = false;
        // A flush owns exactly the next count keys, so nothing may stand between them; the test
        // after the loop also keeps them in the same piece.
        if (t.flushKeysDue > 0 && tag != kKeyItem)
            return c.Fail("a flush without its keys");
        if (tag == kWaitItem) {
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
                // One test covers both the multiplication by kStepUnit and the addition to the
                // reading.
                if (step > (std::numeric_limits<uint64_t>::max() - t.reading) / kStepUnit)
                    return c.Fail("the clock runs past its end");
                t.step = step * kStepUnit;
                t.haveStep = true;
                if (!AddWaits(c, t, items, t.reading + t.step, 1))
                    return false;
            }
        } else if (tag == kRepeatItem) {
            uint64_t count = 0;
            if (!c.Varint(count))
                return false;
            if (!t.haveStep)
                return c.Fail("a repeat before any wait");
            if (count == 0)
                return c.Fail("a repeat of no waits");
            if (t.step > std::numeric_limits<uint64_t>::max() - t.reading)
                return c.Fail("the clock runs past its end");
            // A repeat becomes a single item however large its count, while each wait of a run
            // gets an item of its own.
            if (!AddWaits(c, t, items, t.reading + t.step, count))
                return false;
        } else if (tag == kKeyItem) {
            uint8_t code = 0;
            uint8_t typed = 0;
            if (!c.Byte(code) || !c.Byte(typed))
                return false;
            RecordItem item;
            item.kind = RecordItem::Kind::Key;
            // The top bit is the direction: 9E is scan code 1E going down, and 1E alone is its
            // release.
            item.scanCode = code & 0x7F;
            item.down = (code & 0x80) != 0;
            item.typed = static_cast<char>(typed);
            // EncodeKey writes zero as the typed byte of a release, so anything else did not come
            // from it.
            if (!item.down && item.typed != 0)
                return c.Fail("a key release that types");
            if (t.flushKeysDue > 0)
                --t.flushKeysDue;
            items.push_back(item);
        } else if (tag == kFlushItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::Flush;
            if (!c.Bounded(item.count, kRecordMaxChunk, "flush count"))
                return false;
            if (item.count == 0)
                return c.Fail("a flush of no keys");
            t.flushKeysDue = item.count;
            items.push_back(item);
        } else if (tag == kFocusItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::Focus;
            if (!c.Bounded(item.count, 1000, "focus call"))
                return false;
            items.push_back(item);
        } else if (tag == kShowFromItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::ShowFrom;
            if (!c.Bounded(item.count, UINT64_MAX, "show-from wait"))
                return false;
            items.push_back(item);
        } else if (tag == kSessionItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::Session;
            if (!c.Text(item.text, kRecordMaxText, "session token"))
                return false;
            if (!GoodSessionToken(item.text))
                return c.Fail("a bad session token");
            items.push_back(item);
        } else if (tag == kDailyItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::Daily;
            if (!c.Text(item.text, kRecordMaxText, "day") ||
                !c.Bounded(item.count, std::numeric_limits<uint32_t>::max(), "daily seed"))
                return false;
            if (!GoodDay(item.text))
                return c.Fail("a bad day");
            items.push_back(item);
        } else if (tag == kCheckItem) {
            RecordItem item;
            item.kind = RecordItem::Kind::Check;
            if (!c.State(item.state))
                return false;
            // A check is taken as a wait ends, so it comes right after one.
            if (!afterWait)
                return c.Fail(t.waits == 0 ? "a check before any wait"
                                           : "a check that follows no wait");
            items.push_back(item);
        } else {
            // Items carry no length, so an unknown one cannot be skipped: where the next begins is
            // not known.
            return c.Fail("an unknown item " + std::to_string(tag));
        }
    }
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
    // Eight fixed bytes, lowest first, matching EncodeEnd; a varint would seldom be shorter for a
    // hash.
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
    // The cursor runs over the whole file from offset, so c.at below is a position in the file,
    // not in the piece.
    Cursor c{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), offset};
    uint64_t length = 0;
    // Varint fails in two ways, told apart here by the text of the error; rewording that message
    // in Varint would make a bad length report as "cut short".
    if (!c.Byte(tag) || !c.Varint(length))
        return c.error == "a number too large" ? "a bad piece length" : "cut short";
    if (length > kRecordMaxChunk)
        return "a piece too large";
    // The size limit above comes first, so that a huge length cannot wrap when the four checksum
    // bytes are added.
    if (length + 4 > bytes.size() - c.at)
        return "cut short";
    payloadAt = c.at;
    payloadSize = length;
    // A piece at offset 20 with ten payload bytes has its tag at 20, its length at 21, the payload
    // from 22, the checksum from 32, and ends at 36. The checksum then covers the twelve bytes
    // from 20 to 31.
    end = c.at + length + 4;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t stored = 0;
    for (int k = 0; k < 4; ++k)
        stored |= static_cast<uint32_t>(p[payloadAt + length + k]) << (8 * k);
    if (Crc32(p + offset, payloadAt + length - offset) != stored)
        return "the checksum does not match (damaged)";
    return "";
}

}  // namespace

// --- Writing -------------------------------------------------------------------

std::string EncodeStart(const RecordHeader& header) {
    std::string out(kRecordMagic, sizeof kRecordMagic);
    // The version stands outside any piece, low byte first, so it can be judged before the layout
    // of the rest is relied on.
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
        // An absent file is still listed, with 0 and no contents, so a playback can tell "was not
        // there" from "was empty".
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
    // Moves on by the step as written, not to the reading itself, so the encoder's clock matches
    // the one the reader rebuilds and fractions are not lost. Readings 1500 and 3000 give steps 1
    // and 2, ending at 3000; moving to the reading would give 1 and 1, ending at 2000.
    e.lastReading += step * kStepUnit;
    ++e.waits;
    // The step is compared after rounding, so waits that differ by less than a unit can still
    // fold.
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
    // A release drops its typed character, since ParseEvents rejects one that types.
    e.pending.push_back(down ? typed : '\0');
}

void EncodeFlush(RecordEncoder& e, uint64_t count) {
    // The caller must follow with exactly count EncodeKey calls before the next TakeChunk, and
    // count must not be zero, or the reader rejects the piece.
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kFlushItem));
    PutVarint(e.pending, count);
}

void EncodeCheck(RecordEncoder& e, const RecordState& state) {
    // Call straight after EncodeWait: the reader rejects a check that follows anything else.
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
    // Written as given; a token that GoodSessionToken refuses makes the whole piece unreadable.
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kSessionItem));
    PutText(e.pending, token);
}

void EncodeDaily(RecordEncoder& e, const std::string& day, uint32_t seed) {
    // The day is not tested here either, but the reader holds it to GoodDay.
    FlushRepeats(e);
    e.pending.push_back(static_cast<char>(kDailyItem));
    PutText(e.pending, day);
    PutVarint(e.pending, seed);
}

bool GoodSessionToken(const std::string& text) {
    if (text.empty() || text.size() > kRecordMaxText)
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Leaves 21 to 7E: printable ASCII without the space.
        if (u <= ' ' || u >= 0x7F)
            return false;
    }
    return true;
}

bool GoodDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // Checks the shape only, ten characters with digits around two dashes; "0000-00-00" passes.
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

std::string TakeChunk(RecordEncoder& e) {
    FlushRepeats(e);
    // Nothing gathered gives no bytes, not an empty piece. The last step, the last reading and the
    // wait count stay in the encoder, so the next piece may begin with a repeat and has a meaning
    // only after the pieces before it.
    if (e.pending.empty())
        return "";
    std::string out = Chunk(kEventsTag, e.pending);
    e.pending.clear();
    return out;
}

std::string EncodeEnd(RecordEncoder& e, RecordDigest digest) {
    // The remaining events must be taken first, as the reader accepts nothing after the digest.
    std::string out = TakeChunk(e);
    // Whatever count the caller supplied is replaced by the encoder's own, which ReadRecording
    // compares with the waits it read.
    digest.waits = e.waits;
    std::string d;
    PutState(d, digest.state);
    PutSigned(d, digest.entryMode);
    PutSigned(d, digest.entryPlace);
    // Cut to the limit ParseDigest allows; a longer name would make the whole digest unreadable.
    PutText(d, digest.entryName.substr(0, kRecordMaxText));
    for (int k = 0; k < 8; ++k)
        d.push_back(static_cast<char>((digest.pictureHash >> (8 * k)) & 0xFF));
    PutVarint(d, digest.waits);
    d.push_back(digest.endedByQuit ? 1 : 0);
    return out + Chunk(kDigestTag, d);
}

// --- Reading -------------------------------------------------------------------

RecordRead ReadRecording(const std::string& bytes, Recording& r) {
    r = Recording{};
    if (bytes.size() < sizeof kRecordMagic ||
        std::memcmp(bytes.data(), kRecordMagic, sizeof kRecordMagic) != 0) {
        r.damage = "not a recorded game";
        return RecordRead::Refused;
    }
    if (bytes.size() < kFirstChunk) {
        r.damage = "cut short before its header";
        return RecordRead::Refused;
    }
    const auto version =
        static_cast<uint16_t>(static_cast<uint8_t>(bytes[kVersionOffset]) |
                              static_cast<uint8_t>(bytes[kVersionOffset + 1]) << 8);
    if (version != kRecordFormatVersion) {
        r.damage = "a recording of format version " + std::to_string(version) +
                   "; this program reads version " + std::to_string(kRecordFormatVersion);
        return RecordRead::Refused;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t offset = kFirstChunk;
    uint8_t tag = 0;
    size_t payloadAt = 0;
    size_t payloadSize = 0;
    size_t end = 0;
    std::string problem = NextChunk(bytes, offset, tag, payloadAt, payloadSize, end);
    // Without a readable header there is no start for the clock to be checked against, so trouble
    // here refuses the file instead of keeping a prefix.
    if (problem.empty() && tag != kHeaderTag)
        problem = "no header";
    if (problem.empty()) {
        Cursor c{p + payloadAt, payloadSize};
        if (!ParseHeader(c, r.header))
            problem = "the header is damaged (" + c.error + ")";
    }
    if (!problem.empty()) {
        r.damage = At(offset) + problem;
        r.items.clear();
        return RecordRead::Refused;
    }
    offset = end;

    Timeline t;
    t.startReading = r.header.startReading;
    while (offset < bytes.size()) {
        problem = NextChunk(bytes, offset, tag, payloadAt, payloadSize, end);
        // Applies to a second digest as well as to events. The file then counts as damaged, though
        // the digest already read stays in r.
        if (problem.empty() && r.digest) {
            problem = "bytes after the final digest";
        } else if (problem.empty() && tag == kEventsTag) {
            // A piece is all or nothing: the good prefix ends at a piece.
            std::vector<RecordItem> piece;
            Timeline next = t;
            Cursor c{p + payloadAt, payloadSize};
            if (ParseEvents(c, next, piece)) {
                r.items.insert(r.items.end(), piece.begin(), piece.end());
                t = next;
            } else if (!next.refusal.empty()) {
                // Not a session any game played: nothing of it is played.
                r.damage = At(offset) + next.refusal + "; no real session holds that";
                r.items.clear();
                return RecordRead::Refused;
            } else {
                problem = "a damaged piece (" + c.error + ")";
            }
        } else if (problem.empty() && tag == kDigestTag) {
            RecordDigest d;
            Cursor c{p + payloadAt, payloadSize};
            if (!ParseDigest(c, d)) {
                problem = "a damaged digest (" + c.error + ")";
            } else if (d.waits != t.waits) {
                problem = "the digest counts " + std::to_string(d.waits) + " waits, the file " +
                          std::to_string(t.waits);
            } else {
                r.digest = d;
            }
        } else if (problem.empty()) {
            problem = "an unknown piece";
        }
        if (!problem.empty()) {
            // Header and earlier items stay in r, so a caller can still use the part before the
            // damage.
            r.damage = At(offset) + problem;
            return RecordRead::Damaged;
        }
        offset = end;
    }
    // Reached when the file stops exactly between two pieces, as one does whose writer ended
    // before EncodeEnd; all items read so far are kept.
    if (!r.digest) {
        r.damage = At(offset) + "cut short: the final digest is missing";
        return RecordRead::Damaged;
    }
    return RecordRead::Ok;
}
