/*
 * Keeps the best high-score entry seen while a recording plays and puts it into one line of JSON.
 * VerdictNote offers each state to the file-wide best, and VerdictLine reads it, so the notes must
 * come first. Nothing here clears best, so it covers the whole run of the program.
 */
#include "port/record_verdict.h"

#include <cstdio>

namespace {

struct BestEntry {
    bool have = false;
    GameSummary summary;
};

BestEntry best;

// Names are letters as typed, but the file's own texts (the version) came
// from whoever wrote the file: escape everything that is not plain.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

std::string VerdictModeWord(int16_t mode) {
    return mode == 1 ? "classic" : mode == 2 ? "one-screen" : "";
}

void VerdictNote(const GameSummary& s) {
    // Place 0 or less means no entry. Only a higher score replaces the best, so of equal scores
    // the first noted stays, and noting the same entry again changes nothing.
    if (s.entryPlace > 0 && (!best.have || s.entryScore > best.summary.entryScore)) {
        best.summary = s;
        best.have = true;
    }
}

std::string VerdictLine(const RecordHeader& header, uint64_t spanNanos, uint64_t waits) {
    std::string line = "{\"verified\":true,\"version\":" + Quoted(header.programVersion) +
                       ",\"seed\":" + std::to_string(header.seed) +
                       ",\"start_time\":" + std::to_string(header.startTime) +
                       ",\"span_ms\":" + std::to_string(spanNanos / 1000000) +
                       ",\"waits\":" + std::to_string(waits) + ",\"entered\":";
    // Without an entry the object closes here, with no mode, score, name or place.
    if (!best.have)
        return line + "false}";
    const GameSummary& s = best.summary;
    return line + "true,\"mode\":" + Quoted(VerdictModeWord(s.entryMode)) +
           ",\"score\":" + std::to_string(s.entryScore) +
           ",\"name\":" + Quoted(Trimmed(s.entryName)) +
           ",\"place\":" + std::to_string(s.entryPlace) + "}";
}
