// The recorded-game reader on arbitrary bytes. Beyond not crashing: a refused
// file yields nothing to play, what is played stays within a real session's
// waits and clock span, a damaged one says why, one read whole has its
// digest, a whole file cut by one byte is never whole, and what was read
// comes back the same after writing it again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/record/record_format.h"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// Writes what a reader found as a recorder would have; false when it holds
// too many waits to write again in a moment.
bool Rewrite(const Recording& r, std::string& out) {
    uint64_t waits = 0;
    for (const RecordItem& i : r.items) {
        if (i.kind == RecordItem::Kind::Wait)
            waits += i.count;
        if (waits > 100000)
            return false;
    }
    RecordEncoder e;
    out = EncodeStart(r.header);
    for (const RecordItem& i : r.items) {
        switch (i.kind) {
            case RecordItem::Kind::Wait:
                for (uint64_t k = 0; k < i.count; ++k)
                    EncodeWait(e, i.reading + k * i.step);
                break;
            case RecordItem::Kind::Key:
                EncodeKey(e, i.scanCode, i.down, i.typed);
                break;
            case RecordItem::Kind::Flush:
                EncodeFlush(e, i.count);
                break;
            case RecordItem::Kind::Check:
                EncodeCheck(e, i.state);
                break;
            case RecordItem::Kind::Focus:
                EncodeFocus(e, i.count);
                break;
            case RecordItem::Kind::ShowFrom:
                EncodeShowFrom(e, i.count);
                break;
            case RecordItem::Kind::Session:
                EncodeSession(e, i.text);
                break;
            case RecordItem::Kind::Daily:
                EncodeDaily(e, i.text, static_cast<uint32_t>(i.count));
                break;
        }
    }
    out += EncodeEnd(e, *r.digest);
    return true;
}

// The waits one after the other, whatever runs they were read in.
std::string Events(const Recording& r) {
    std::string out;
    for (const RecordItem& i : r.items) {
        if (i.kind == RecordItem::Kind::Wait) {
            for (uint64_t k = 0; k < i.count; ++k)
                out += "w" + std::to_string(i.reading + k * i.step);
        } else if (i.kind == RecordItem::Kind::Key) {
            out += "k" + std::to_string(i.scanCode) + (i.down ? "d" : "u") +
                   std::to_string(static_cast<int>(i.typed));
        } else if (i.kind == RecordItem::Kind::Flush) {
            out += "f" + std::to_string(i.count);
        } else if (i.kind == RecordItem::Kind::Focus) {
            out += "p" + std::to_string(i.count);
        } else if (i.kind == RecordItem::Kind::ShowFrom) {
            out += "s" + std::to_string(i.count);
        } else if (i.kind == RecordItem::Kind::Session) {
            out += "t" + i.text + ";";
        } else if (i.kind == RecordItem::Kind::Daily) {
            out += "d" + i.text + std::to_string(i.count);
        } else {
            out += "c" + std::to_string(i.state.score);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Recording r;
    const RecordRead result = ReadRecording(bytes, r);
    if (result == RecordRead::Refused && !r.items.empty())
        Finding("a refused file gave something to play");
    if (result != RecordRead::Ok && r.damage.empty())
        Finding("damage without a reason");
    if (result == RecordRead::Ok && (!r.digest || !r.damage.empty()))
        Finding("a whole file without its digest");
    // Whatever is played is a session some game could have made: bounded in
    // waits and clock span (so a playback ends soon), its readings from the
    // start on, and each check right after a wait.
    uint64_t waits = 0;
    uint64_t last = r.header.startReading;
    bool afterWait = false;
    for (const RecordItem& i : r.items) {
        if (i.kind == RecordItem::Kind::Wait) {
            if (i.reading < last)
                Finding("a clock reading before the one before it");
            waits += i.count;
            last = i.reading + (i.count - 1) * i.step;
        } else if (i.kind == RecordItem::Kind::Check && !afterWait) {
            Finding("a check that follows no wait");
        }
        afterWait = i.kind == RecordItem::Kind::Wait;
    }
    if (waits > kRecordMaxWaits || last - r.header.startReading > kRecordMaxSpan)
        Finding("a recording beyond what a session holds was read");
    if (result != RecordRead::Ok)
        return 0;

    Recording cut;
    if (ReadRecording(bytes.substr(0, bytes.size() - 1), cut) == RecordRead::Ok)
        Finding("a file cut by a byte read as whole");

    std::string again;
    if (!Rewrite(r, again))
        return 0;
    Recording reread;
    if (ReadRecording(again, reread) != RecordRead::Ok)
        Finding("a rewritten recording did not read back");
    if (Events(reread) != Events(r) || !(*reread.digest == *r.digest) ||
        reread.header.seed != r.header.seed ||
        reread.header.programVersion != r.header.programVersion ||
        reread.header.files.size() != r.header.files.size())
        Finding("a rewritten recording read back differently");
    return 0;
}
