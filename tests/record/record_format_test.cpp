// The recording file on its own: what is written reads back the same, and a
// file cut anywhere or with any byte changed is refused or read up to the
// damage, never read as whole and never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port/record/record_format.h"

namespace {

// The values are picked to strain the format: the seed lies above 2^31, so it would come back
// changed if it passed through a signed 32-bit number, and the back end, both times and the focus
// flag all differ from zero or empty. WhatIsWrittenReadsBackTheSame compares against these same
// values written out as literals, so a change here needs the same change there.
RecordHeader SampleHeader() {
    RecordHeader h;
    h.programVersion = "1.0.0";
    h.seed = 4000000000u;
    h.backend = "window";
    h.startTime = 1798000000;
    h.startReading = 4321;
    // One file with contents and one marked as not present, so that an absent file has to survive
    // as absent and not come back as an empty one.
    h.files = {{"data/settings.ini", true, "Plimbo settings\r\n2\r\n"},
               {"data/scores.dat", false, ""}};
    h.keyBindings = std::string("\x48\x39\x01\x1c\x48\x50\x19\x32\x58", 9);
    h.pauseOnFocusLoss = true;
    return h;
}

// Every wait, key and check flattened to text, one entry each: how a
// playback sees the recording.
std::vector<std::string> Flatten(const std::vector<RecordItem>& items) {
    // One Wait item can stand for many waits, and where the encoder starts or ends such a run is
    // its own affair. Spelling every wait out makes two recordings compare equal whenever they
    // play the same, however their waits are grouped.
    std::vector<std::string> out;
    for (const RecordItem& i : items) {
        switch (i.kind) {
            case RecordItem::Kind::Wait:
                // A run is its first reading and a fixed step: reading 5000, step 1000 and count 3
                // give "wait 5000", "wait 6000" and "wait 7000".
                for (uint64_t k = 0; k < i.count; ++k)
                    out.push_back("wait " + std::to_string(i.reading + k * i.step));
                break;
            case RecordItem::Kind::Key:
                // The typed character goes in as its number, so that 0, for a key that types
                // nothing, stays visible: scan code 30 pressed with 'a' becomes "key 30 down 97".
                out.push_back("key " + std::to_string(i.scanCode) + (i.down ? " down " : " up ") +
                              std::to_string(static_cast<int>(i.typed)));
                break;
            case RecordItem::Kind::Flush:
                out.push_back("flush " + std::to_string(i.count));
                break;
            case RecordItem::Kind::Focus:
                out.push_back("focus " + std::to_string(i.count));
                break;
            case RecordItem::Kind::ShowFrom:
                out.push_back("show from " + std::to_string(i.count));
                break;
            case RecordItem::Kind::Session:
                out.push_back("session " + i.text);
                break;
            case RecordItem::Kind::Daily:
                out.push_back("daily " + i.text + " " + std::to_string(i.count));
                break;
            case RecordItem::Kind::Check:
                // The text carries mode, score and timeLeft of the state; the check entry that
                // MakeSample writes by hand must keep to the same three, in this order.
                out.push_back("check " + std::to_string(i.state.mode) + " " +
                              std::to_string(i.state.score) + " " +
                              std::to_string(i.state.timeLeft));
                break;
        }
    }
    return out;
}

// pieceEnds rises strictly: its first entry is the end of the magic, version and header, its last
// is bytes.size(). The cut test leans on both.
struct Sample {
    std::string bytes;
    std::vector<std::string> events;  // what was encoded, flattened
    std::vector<size_t> pieceEnds;    // where each piece of the file ends
    RecordDigest digest;
};

// A session with irregular and regular waits, keys (one typing a letter), a
// flush and checks, written in several pieces as a recorder would.
Sample MakeSample() {
    // Each lambda encodes an event and notes the text Flatten should later give for it, so the two
    // must stay in step. A single encoder serves all the pieces, and the clock runs on across
    // their borders.
    Sample s;
    RecordEncoder e;
    s.bytes = EncodeStart(SampleHeader());
    s.pieceEnds.push_back(s.bytes.size());
    // The clock counts nanoseconds while the file stores steps in microseconds, so the start and
    // every step below are multiples of 1000 and lose nothing. The first reading must also not
    // come before the header's startReading of 4321, or the reader reports damage.
    uint64_t now = 5000000;
    auto wait = [&](uint64_t step) {
        now += step;
        EncodeWait(e, now);
        s.events.push_back("wait " + std::to_string(now));
    };
    auto key = [&](uint8_t code, bool down, char typed) {
        EncodeKey(e, code, down, typed);
        s.events.push_back("key " + std::to_string(code) + (down ? " down " : " up ") +
                           std::to_string(static_cast<int>(typed)));
    };
    auto piece = [&] {
        s.bytes += TakeChunk(e);
        s.pieceEnds.push_back(s.bytes.size());
    };
    wait(0);  // a first wait at the very start of the clock's count
    // A long stretch of equal steps that can be folded into a repeat, followed further down by
    // three unequal ones that cannot.
    for (int k = 0; k < 300; ++k)
        wait(1000000);
    key(0x48, true, 0);
    wait(9999000);
    wait(123000);
    wait(17000);
    // A check has to come straight after a wait, since the reader takes one anywhere else as
    // damage; moving it below the key release would break the sample.
    EncodeCheck(e, {2, 4135, 57, 3, 1});
    s.events.push_back("check 2 4135 57");
    key(0x48, false, 0);
    piece();
    for (int k = 0; k < 5; ++k)
        wait(1000000);
    // A flush of 2 must be followed at once by its two keys. A wait or any other item between them
    // makes the piece damaged.
    EncodeFlush(e, 2);
    s.events.push_back("flush 2");
    key(0x1E, true, 'a');
    key(0x1E, false, 0);
    EncodeFocus(e, 1);
    s.events.push_back("focus 1");
    EncodeShowFrom(e, 301);
    s.events.push_back("show from 301");
    // Letters, digits and the marks - _ . ~ in one token; a blank or an escape character in it
    // would be turned down on reading.
    EncodeSession(e, "f3A9-_x.~");
    s.events.push_back("session f3A9-_x.~");
    // The seed is the largest that fits in 32 bits; one more is the "daily seed beyond 32 bits"
    // case below.
    EncodeDaily(e, "2027-01-01", 4294967295u);
    s.events.push_back("daily 2027-01-01 4294967295");
    // Twenty hours stay under the reader's limit of 24 for a whole session. The first factor is 64
    // bits wide so that the product, 72000000000000, does not overflow an int.
    wait(uint64_t{20} * 3600 * 1000000000);  // a machine asleep for most of a day
    piece();
    wait(1000);
    piece();
    s.digest.state = {2, 4135, 0, 0, 1};
    s.digest.entryMode = 2;
    s.digest.entryPlace = 1;
    s.digest.entryName = "Ann";
    s.digest.pictureHash = 0x0123456789ABCDEFull;
    s.digest.endedByQuit = true;
    s.bytes += EncodeEnd(e, s.digest);
    s.pieceEnds.push_back(s.bytes.size());
    // The digest was encoded without this field being set here: the count in the file comes from
    // the encoder. It is copied in afterwards so that the whole digest can be compared with the
    // one read back.
    s.digest.waits = e.waits;
    return s;
}

// The size test has to come first, because std::equal with three iterators would otherwise read
// past the end of a shorter whole. An empty part is a prefix of anything.
bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(RecordFormat, WhatIsWrittenReadsBackTheSame) {
    const Sample s = MakeSample();
    Recording r;
    ASSERT_EQ(ReadRecording(s.bytes, r), RecordRead::Ok) << r.damage;
    EXPECT_EQ(r.damage, "");
    EXPECT_EQ(r.header.programVersion, "1.0.0");
    EXPECT_EQ(r.header.seed, 4000000000u);
    EXPECT_EQ(r.header.backend, "window");
    EXPECT_EQ(r.header.startTime, 1798000000u);
    EXPECT_EQ(r.header.startReading, 4321u);
    ASSERT_EQ(r.header.files.size(), 2u);
    EXPECT_EQ(r.header.files[0].contents, "Plimbo settings\r\n2\r\n");
    EXPECT_FALSE(r.header.files[1].present);
    EXPECT_EQ(r.header.keyBindings, SampleHeader().keyBindings);
    EXPECT_TRUE(r.header.pauseOnFocusLoss);
    EXPECT_EQ(Flatten(r.items), s.events);
    ASSERT_TRUE(r.digest);
    EXPECT_EQ(*r.digest, s.digest);
}

TEST(RecordFormat, RegularWaitsTakeAFewBytes) {
    // A headless minute: one wait a millisecond.
    RecordEncoder e;
    // The steps are all 1000000 ns, so the 60000 waits must fold into a repeat: even one byte for
    // each wait would overshoot the limit of 20 by far.
    for (uint64_t k = 1; k <= 60000; ++k)
        EncodeWait(e, k * 1000000);
    EXPECT_LT(TakeChunk(e).size(), 20u);
}

TEST(RecordFormat, ACutFileReadsUpToTheLastWholePiece) {
    const Sample s = MakeSample();
    // The full length is left out, so every cut loses at least the last byte of the digest's piece
    // and no result may be Ok or carry a digest.
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Recording r;
        const RecordRead result = ReadRecording(s.bytes.substr(0, cut), r);
        EXPECT_FALSE(r.digest);
        EXPECT_NE(r.damage, "");
        // Without a whole header there is nothing to play from, so the file is refused; from the
        // header's last byte on it is merely damaged.
        if (cut < s.pieceEnds[0]) {
            EXPECT_EQ(result, RecordRead::Refused);
            EXPECT_TRUE(r.items.empty());
            continue;
        }
        EXPECT_EQ(result, RecordRead::Damaged);
        // Exactly the pieces that are whole.
        size_t whole = 0;
        // Finds the last piece that ends at or before the cut. With ends at 100, 150 and 180, a
        // cut at 160 gives 1 and a cut at 150 gives 1 as well.
        while (whole + 1 < s.pieceEnds.size() && s.pieceEnds[whole + 1] <= cut)
            ++whole;
        Recording wholePart;
        // The result is not looked at: this shorter file has no digest either, and is read just
        // for the items its whole pieces hold.
        ReadRecording(s.bytes.substr(0, s.pieceEnds[whole]), wholePart);
        EXPECT_EQ(Flatten(r.items), Flatten(wholePart.items));
        EXPECT_TRUE(IsPrefix(Flatten(r.items), s.events));
        // A cut exactly between two pieces leaves no broken piece to complain of, so the missing
        // digest is the one thing the reader can report.
        if (std::find(s.pieceEnds.begin(), s.pieceEnds.end(), cut) != s.pieceEnds.end()) {
            EXPECT_NE(r.damage.find("final digest is missing"), std::string::npos) << r.damage;
        }
    }
}

TEST(RecordFormat, AnyChangedByteIsNoticed) {
    const Sample s = MakeSample();
    for (size_t at = 0; at < s.bytes.size(); ++at) {
        // The lowest bit, the highest bit and all bits at once. None of the masks is zero, so the
        // byte really changes each time.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(flip));
            std::string bad = s.bytes;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            Recording r;
            const RecordRead result = ReadRecording(bad, r);
            // Refused and Damaged are both accepted, as the answer depends on whether the byte
            // lies in the header or after it. What was read before the damage must still be true
            // to the original.
            EXPECT_NE(result, RecordRead::Ok);
            EXPECT_NE(r.damage, "");
            EXPECT_TRUE(IsPrefix(Flatten(r.items), s.events));
        }
    }
}

// Files that are whole pieces with good checksums but say something wrong.
std::string Start(const std::string& headerPayload) {
    std::string out(kRecordMagic, sizeof kRecordMagic);
    // The format version is two bytes, low byte first. The length is given because a string built
    // from the bare literal would stop at the zero byte.
    out += std::string("\x01\x00", 2);
    return out + EncodeChunk('H', headerPayload);
}

// A zero number, length or count in the file is this one byte. Written as the literal "\0" and
// added to a string, it would add nothing.
const std::string kZero(1, '\0');

// Version, seed 7, back end, start time 0 and start reading 0, then files,
// then no key bindings and no flags.
std::string HeaderPayload(const std::string& files) {
    // Texts follow a byte with their length. "\x05" stands apart from "1.0.0" because a hex escape
    // swallows every hex digit after it, and would take the 1 as well.
    return "\x05" + std::string("1.0.0") + "\x07" + "\x08" + "headless" + kZero + kZero + files +
           kZero + kZero;
}

std::string GoodHeaderPayload() {
    return HeaderPayload(kZero);
}

// One data file of one byte.
std::string File(const std::string& name) {
    // A count of one file, the name behind its length, then present, length 1 and the byte x. The
    // length is written as a single byte, so names must stay below 128 characters.
    return HeaderPayload("\x01" + std::string(1, static_cast<char>(name.size())) + name +
                         "\x01\x01x");
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02. The
// loop tests at its end so that 0 still gives one byte.
std::string Varint(uint64_t n) {
    std::string out;
    do {
        out.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
        n >>= 7;
    } while (n != 0);
    return out;
}

TEST(RecordFormat, DamagedFiles) {
    const std::string start = Start(GoodHeaderPayload());
    // Item 1 is a run of waits: a count of 1, then one step of 5 microseconds.
    const std::string oneWait = EncodeChunk('E', std::string("\x01\x01\x05", 3));
    // All zero except the number of waits, which is 1, so it closes only a file with exactly one
    // wait in it.
    const std::string digest1 =
        EncodeChunk('D', std::string(5, '\0') + std::string(3, '\0') + std::string(8, '\0') +
                             std::string("\x01\x00", 2));
    // The field says need only be a part of the damage text. For the good files it is empty, which
    // is found in any text, so there the result does the checking.
    struct Case {
        const char* name;
        std::string bytes;
        RecordRead result;
        const char* says;
    };
    // Faults in the start or header refuse the file, and so do sessions beyond the limits; other
    // faults after a good header leave it damaged. The limits are tried from both sides: a step of
    // 3600000000 microseconds is an hour, so one wait and 23 repeats make 24 hours and pass, while
    // 24 repeats make 25 and do not. Two repeats of 50000000 are each below 86400000 waits but not
    // together, so the count must run on from piece to piece. Payloads with a zero byte in a
    // literal need their length spelled out.
    const std::vector<Case> cases = {
        {"empty", "", RecordRead::Refused, "not a recorded game"},
        {"a picture", "BM\x36\x00\x00\x00\x00\x00\x00\x00", RecordRead::Refused,
         "not a recorded game"},
        {"another format version",
         std::string(kRecordMagic, 8) + std::string("\x02\x00", 2) +
             EncodeChunk('H', GoodHeaderPayload()),
         RecordRead::Refused, "format version 2; this program reads version 1"},
        {"magic only", std::string(kRecordMagic, 8), RecordRead::Refused, "before its header"},
        {"events before the header",
         std::string(kRecordMagic, 8) + std::string("\x01\x00", 2) + oneWait, RecordRead::Refused,
         "no header"},
        {"header with extra bytes", Start(GoodHeaderPayload() + "x"), RecordRead::Refused,
         "extra bytes"},
        {"data file outside data/", Start(File("../scores.dat")), RecordRead::Refused, "bad name"},
        {"data file up a folder", Start(File("data/../../x")), RecordRead::Refused, "bad name"},
        {"hidden data file", Start(File("data/.profile")), RecordRead::Refused, "bad name"},
        {"data file in a sub-folder", Start(File("data/a/b")), RecordRead::Refused, "bad name"},
        {"a good data file", Start(File("data/scores.dat")) + oneWait + digest1, RecordRead::Ok,
         ""},
        {"seed beyond 32 bits", Start("\x05" + std::string("1.0.0") + "\x80\x80\x80\x80\x10"),
         RecordRead::Refused, "seed out of range"},
        {"number of eleven bytes",
         Start("\x05" + std::string("1.0.0") + "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"),
         RecordRead::Refused, "too large"},
        {"unknown piece", start + EncodeChunk('Z', "x"), RecordRead::Damaged, "unknown piece"},
        {"second header", start + EncodeChunk('H', GoodHeaderPayload()), RecordRead::Damaged,
         "unknown piece"},
        {"unknown item", start + EncodeChunk('E', "\x0a"), RecordRead::Damaged, "unknown item 10"},
        // What the board handed the game is shown and sent on: plain text only.
        {"session token with a blank", start + EncodeChunk('E', "\x08\x03" + std::string("a b")),
         RecordRead::Damaged, "bad session token"},
        {"session token with an escape", start + EncodeChunk('E', "\x08\x02\x1b["),
         RecordRead::Damaged, "bad session token"},
        {"empty session token", start + EncodeChunk('E', std::string("\x08\x00", 2)),
         RecordRead::Damaged, "bad session token"},
        {"a day of another form",
         start + EncodeChunk('E', "\x09\x0a" + std::string("2027/01/01") + "\x07"),
         RecordRead::Damaged, "bad day"},
        {"daily seed beyond 32 bits",
         start + EncodeChunk('E', "\x09\x0a" + std::string("2027-01-01") + Varint(1ull << 32)),
         RecordRead::Damaged, "daily seed out of range"},
        {"a good daily item",
         start + EncodeChunk('E', "\x09\x0a" + std::string("2027-01-01") + "\x07") + oneWait +
             digest1,
         RecordRead::Ok, ""},
        {"repeat before any wait", start + EncodeChunk('E', "\x02\x05"), RecordRead::Damaged,
         "repeat before any wait"},
        {"run of nothing", start + EncodeChunk('E', std::string("\x01\x00", 2)),
         RecordRead::Damaged, "no waits"},
        {"run longer than its piece", start + EncodeChunk('E', std::string("\x01\x03\x05", 3)),
         RecordRead::Damaged, "ends inside an item"},
        {"repeat of nothing", start + EncodeChunk('E', std::string("\x01\x01\x05\x02\x00", 5)),
         RecordRead::Damaged, "no waits"},
        {"clock past its end",
         start + EncodeChunk('E', "\x01\x01\xff\xff\xff\xff\xff\xff\xff\xff\x7f"),
         RecordRead::Damaged, "past its end"},
        {"flush without its keys",
         start + EncodeChunk('E', std::string("\x04\x02\x03\x1e\x00\x01\x01\x05", 8)),
         RecordRead::Damaged, "flush without its keys"},
        {"flush cut at the piece's end", start + EncodeChunk('E', std::string("\x04\x01", 2)),
         RecordRead::Damaged, "flush without its keys"},
        {"flush of nothing", start + EncodeChunk('E', std::string("\x04\x00", 2)),
         RecordRead::Damaged, "flush of no keys"},
        {"key release typing", start + EncodeChunk('E', "\x03\x1e\x61"), RecordRead::Damaged,
         "release that types"},
        {"item cut inside a piece", start + EncodeChunk('E', "\x03\x9e"), RecordRead::Damaged,
         "ends inside an item"},
        {"huge piece length", start + "E\xff\xff\xff\xff\x0f", RecordRead::Damaged,
         "piece too large"},
        {"digest counting other waits", start + oneWait + oneWait + digest1, RecordRead::Damaged,
         "counts 1 waits, the file 2"},
        {"bytes after the digest", start + oneWait + digest1 + oneWait, RecordRead::Damaged,
         "after the final digest"},
        {"no digest", start + oneWait, RecordRead::Damaged, "final digest is missing"},
        // What no game could have made: a playback of it must not run for
        // minutes or for ever, so nothing of it is played.
        {"one step of 10^14 us", start + EncodeChunk('E', "\x01\x01" + Varint(100000000000000u)),
         RecordRead::Refused, "a clock span of more than 24 hours"},
        {"one step of 2^63 ns",
         start + EncodeChunk('E', "\x01\x01" + Varint((uint64_t{1} << 63) / 1000)),
         RecordRead::Refused, "a clock span of more than 24 hours"},
        {"a repeat of 2^40 waits",
         start + EncodeChunk('E', "\x01\x01\x01\x02" + Varint(uint64_t{1} << 40)),
         RecordRead::Refused, "more than 86400000 waits"},
        {"repeats adding up past the limit",
         start + EncodeChunk('E', "\x01\x01\x01\x02" + Varint(50000000)) +
             EncodeChunk('E', "\x02" + Varint(50000000)),
         RecordRead::Refused, "more than 86400000 waits"},
        {"a long day's steps one by one",
         start + EncodeChunk('E', "\x01\x01" + Varint(3600000000u) + "\x02" + Varint(24)),
         RecordRead::Refused, "a clock span of more than 24 hours"},
        {"a whole day is still a session",
         start + EncodeChunk('E', "\x01\x01" + Varint(3600000000u) + "\x02" + Varint(23)),
         RecordRead::Damaged, "final digest is missing"},
        // A check is the state as a wait ended: anywhere else it means nothing.
        {"check after a key",
         start + EncodeChunk('E',
                             std::string("\x01\x01\x05\x03\x1e\x00\x05", 7) + std::string(5, '\0')),
         RecordRead::Damaged, "a check that follows no wait"},
        {"two checks after one wait",
         start + EncodeChunk('E', "\x01\x01\x05\x05" + std::string(5, '\0') + "\x05" +
                                      std::string(5, '\0')),
         RecordRead::Damaged, "a check that follows no wait"},
        {"check before any wait", start + EncodeChunk('E', "\x05" + std::string(5, '\0')),
         RecordRead::Damaged, "a check before any wait"},
        {"start reading after the first wait",
         Start("\x05" + std::string("1.0.0") + "\x07" + "\x08" + "headless" + kZero +
               Varint(60000000000u) + kZero + kZero + kZero) +
             EncodeChunk('E', "\x01\x01" + Varint(1000)),
         RecordRead::Damaged, "the first clock reading comes before the start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        EXPECT_EQ(ReadRecording(c.bytes, r), c.result);
        EXPECT_NE(r.damage.find(c.says), std::string::npos) << r.damage;
        // A limit can be broken after good items were already read, as in "repeats adding up past
        // the limit", where the first piece is fine by itself. Those items must be gone too, so
        // that a caller cannot play part of a refused file.
        if (c.result == RecordRead::Refused) {
            EXPECT_TRUE(r.items.empty());
        }
    }
}

}  // namespace
