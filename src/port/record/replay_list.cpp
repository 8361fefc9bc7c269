/*
 * Finds the finished recordings in a folder and prints them as a table. ListKeptRecordings gets a
 * sorted list from FindKeptRecordings, which reads each file whole and passes over those that do
 * not decode or have no digest. PlayedTime works out from the recorded waits when the game was
 * played. The player's name and the paths go through TerminalSafe before printing, since both can
 * hold arbitrary bytes.
 */
#include "port/record/replay_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "machine/files.h"
#include "port/record/record_format.h"

namespace fs = std::filesystem;

namespace {

// The game a kept file is for begins at its "show from" wait; a whole
// session's file, at its start.
uint64_t PlayedTime(const Recording& r) {
    uint64_t showFrom = 0;
    bool shown = false;
    for (const RecordItem& i : r.items) {
        if (i.kind == RecordItem::Kind::ShowFrom) {
            showFrom = i.count;
            shown = true;
        }
    }
    if (!shown)
        return r.header.startTime;
    uint64_t waits = 0;
    // One Wait item stands for count waits, step apart. With items of 100 and 50 waits and
    // showFrom 120, the first is passed over and the second gives its reading plus 20 steps.
    for (const RecordItem& i : r.items) {
        if (i.kind != RecordItem::Kind::Wait)
            continue;
        if (showFrom < waits + i.count) {
            const uint64_t reading = i.reading + (showFrom - waits) * i.step;
            // Readings are in nanoseconds, startTime in seconds.
            return r.header.startTime + (reading - r.header.startReading) / 1000000000u;
        }
        waits += i.count;
    }
    // Reached when showFrom lies beyond the last recorded wait.
    return r.header.startTime;
}

// The length of the UTF-8 sequence of a printable character at text[at]
// (none of U+0080 to U+009F, which terminals take as controls); 0: none.
size_t PrintableAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(at);
    // A backslash counts as unprintable so that escapes stay unambiguous: a name that really
    // contains \x41 is shown as \x5cx41.
    if (first >= 0x20 && first < 0x7F)
        return first == '\\' ? 0 : 1;
    size_t length = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form, and 0xF5 upwards
    // because it would pass U+10FFFF.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + k) & 0x3F);
    }
    // The smallest code each length may carry, indexed by length. E0 80 AF decodes to 0x2F, below
    // 0x800, and is refused as an overlong slash.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    return valid && code >= 0xA0 ? length : 0;
}

}  // namespace

std::string TerminalSafe(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (const size_t n = PrintableAt(text, at); n > 0) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        // Only this one byte is escaped; the next is examined afresh, so a broken sequence does
        // not swallow the good text after it.
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[at]));
        out += hex;
        ++at;
    }
    return out;
}

std::vector<KeptRecording> FindKeptRecordings(const std::string& folder) {
    std::vector<KeptRecording> found;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty list instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The dot test also leaves out names that begin with kSessionPrefix.
        if (name.empty() || name[0] == '.' || e.path().extension() != ".plimbo-replay")
            continue;
        std::string bytes;
        // The same cap as a playback's: what it would refuse is not listed.
        if (ReadSmallFile(e.path().string(), bytes, kRecordMaxBytes) != FileError::kNone)
            continue;
        Recording r;
        if (ReadRecording(bytes, r) != RecordRead::Ok || !r.digest)
            continue;
        const RecordDigest& d = *r.digest;
        KeptRecording k;
        k.file = e.path().string();
        // With a table entry the entry's own mode counts, otherwise the mode the game was in at
        // the end.
        const int16_t mode = d.entryPlace > 0 ? d.entryMode : d.state.mode;
        k.mode = mode == 1 ? "Classic" : mode == 2 ? "One Screen" : "-";
        k.score = d.state.score;
        k.name = d.entryName;
        while (!k.name.empty() && k.name.back() == ' ')
            k.name.pop_back();
        k.startTime = r.header.startTime;
        k.playedTime = PlayedTime(r);
        found.push_back(k);
    }
    // Modes sort as text, so "-" comes before "Classic" and "One Screen"; within a mode the
    // highest score is first. The path settles ties, which keeps the order independent of how the
    // folder is read.
    std::sort(found.begin(), found.end(), [](const KeptRecording& a, const KeptRecording& b) {
        if (a.mode != b.mode)
            return a.mode < b.mode;
        if (a.score != b.score)
            return a.score > b.score;
        return a.file < b.file;
    });
    return found;
}

// An empty or missing folder is not an error: it prints a line saying so and returns 0 as well.
int ListKeptRecordings(const std::string& folder, std::FILE* out) {
    const std::vector<KeptRecording> kept = FindKeptRecordings(folder);
    if (kept.empty()) {
        std::fprintf(out, "no kept recordings in %s\n", TerminalSafe(folder).c_str());
        return 0;
    }
    std::fprintf(out, "%-10s %7s  %-8s  %-16s  %s\n", "mode", "score", "name", "played", "file");
    for (const KeptRecording& k : kept) {
        const auto start = static_cast<time_t>(k.playedTime);
        std::tm local{};
        localtime_r(&start, &local);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
        std::fprintf(out, "%-10s %7ld  %-8s  %-16s  %s\n", k.mode.c_str(),
                     static_cast<long>(k.score),
                     k.name.empty() ? "-" : TerminalSafe(k.name).c_str(), date,
                     TerminalSafe(k.file).c_str());
    }
    return 0;
}
