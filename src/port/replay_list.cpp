/*
 * Reads every replay file directly inside a folder and prints a table of those that can be played
 * back. FindKeptRecordings takes each row from the digest and header stored in the recording,
 * without playing it, and ListKeptRecordings formats the sorted rows.
 */
#include "port/replay_list.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "machine/files.h"
#include "port/record_format.h"

namespace fs = std::filesystem;

std::vector<KeptRecording> FindKeptRecordings(const std::string& folder) {
    std::vector<KeptRecording> found;
    std::error_code ec;
    // Given ec, a folder that cannot be opened makes an iterator already at its end, so the result
    // is an empty list and not an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || e.path().extension() != ".plimbo-replay")
            continue;
        std::string bytes;
        // The same cap as a playback's: what it would refuse is not listed.
        if (ReadSmallFile(e.path().string(), bytes, 8u << 20) != FileError::kNone)
            continue;
        Recording r;
        // A recording without a digest is passed over too, since mode, score and name all come
        // from it.
        if (ReadRecording(bytes, r) != RecordRead::Ok || !r.digest)
            continue;
        const RecordDigest& d = *r.digest;
        KeptRecording k;
        k.file = e.path().string();
        // A placed entry carries its own mode; state.mode is only the mode at the moment the
        // digest was taken.
        const int16_t mode = d.entryPlace > 0 ? d.entryMode : d.state.mode;
        k.mode = mode == 1 ? "Classic" : mode == 2 ? "One Screen" : "-";
        k.score = d.state.score;
        k.name = d.entryName;
        while (!k.name.empty() && k.name.back() == ' ')
            k.name.pop_back();
        k.startTime = r.header.startTime;
        found.push_back(k);
    }
    // "-" sorts before "Classic", and that before "One Screen". The path settles equal scores, so
    // the order does not depend on how the directory lists its files.
    std::sort(found.begin(), found.end(), [](const KeptRecording& a, const KeptRecording& b) {
        if (a.mode != b.mode)
            return a.mode < b.mode;
        if (a.score != b.score)
            return a.score > b.score;
        return a.file < b.file;
    });
    return found;
}

int ListKeptRecordings(const std::string& folder, std::FILE* out) {
    const std::vector<KeptRecording> kept = FindKeptRecordings(folder);
    if (kept.empty()) {
        std::fprintf(out, "no kept recordings in %s\n", folder.c_str());
        return 0;
    }
    std::fprintf(out, "%-10s %7s  %-8s  %-16s  %s\n", "mode", "score", "name", "recorded", "file");
    for (const KeptRecording& k : kept) {
        const auto start = static_cast<time_t>(k.startTime);
        std::tm local{};
        localtime_r(&start, &local);
        // The format gives 16 characters, such as "2001-02-03 04:05", the width of the column.
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
        std::fprintf(out, "%-10s %7ld  %-8s  %-16s  %s\n", k.mode.c_str(),
                     static_cast<long>(k.score), k.name.empty() ? "-" : k.name.c_str(), date,
                     k.file.c_str());
    }
    return 0;
}
