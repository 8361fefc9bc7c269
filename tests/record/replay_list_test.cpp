// The list of kept recordings as a terminal shows it, and the hash the
// verdict's fingerprint is made with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/record/record_format.h"
#include "port/record/record_verdict.h"
#include "port/record/replay_list.h"

namespace fs = std::filesystem;

namespace {

// Feeds hostile and ordinary strings to the escaping function, then puts the same kind of bytes in
// a real recording's file name and player name and reads back the printed list. KeptFile builds
// that recording in memory and Write puts it in a temporary folder for ListKeptRecordings to scan.
// The hash test stands apart and shares nothing with them.
TEST(ReplayList, NamesReachTheTerminalAsPlainText) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // A backslash is itself escaped, so a name holding the four characters \x1b can't look the
    // same as one holding a real escape byte. Malformed UTF-8 is expected byte by byte as \xNN.
    // The csi literal is split because a hex escape would otherwise swallow the digits 31.
    const std::vector<Case> cases = {
        {"one-screen-4135-20261221-034510.plimbo-replay",
         "one-screen-4135-20261221-034510.plimbo-replay"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\nfeed\rreturn", "line\\x0afeed\\x0dreturn"},
        {"back\\slash", "back\\x5cslash"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},  // UTF-8 letters stay
        {"csi\xc2\x9b"
         "31m",
         "csi\\xc2\\x9b31m"},  // a C1 control as UTF-8
        {"cut\xe2\x9c", "cut\\xe2\\x9c"},
        {"long\xc0\xaf", "long\\xc0\\xaf"},  // an overlong "/"
        {"bad\xff", "bad\\xff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.text;
}

void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A kept file of a session begun at start whose game began an hour in.
std::string KeptFile(uint64_t start, const std::string& name) {
    RecordHeader h;
    h.programVersion = "1.0.0";
    h.startTime = start;
    h.startReading = 1000;
    h.keyBindings = "x";
    RecordEncoder e;
    std::string bytes = EncodeStart(h);
    // Waits count from 0: this one is wait 0, and the one an hour in, 3600 seconds in nanoseconds,
    // is wait 1, the number given to EncodeShowFrom.
    EncodeWait(e, 1000000);
    EncodeWait(e, 3600000000000ull);  // wait 1: the game begins here
    EncodeWait(e, 3601000000000ull);
    EncodeShowFrom(e, 1);
    RecordDigest d;
    d.state.mode = 2;
    d.state.score = 4135;
    d.entryMode = 2;
    d.entryPlace = 1;
    d.entryName = name;
    return bytes + EncodeEnd(e, d);
}

TEST(ReplayList, TheListSaysWhenTheGameWasPlayedAndEscapesWhatItShows) {
    const fs::path folder = fs::temp_directory_path() / ("replay-list-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const uint64_t start = 1798000000;
    Write(folder / "a\x1b]0;title\x07.plimbo-replay", KeptFile(start, "Ann\x1b[1m"));

    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(ListKeptRecordings(folder.string(), out), 0);
    // The stream's buffer and size are only dependable after a flush or close, so this comes
    // before the string is built; the buffer is then ours to free.
    std::fclose(out);
    const std::string listed(text, size);
    std::free(text);
    fs::remove_all(folder);

    // The start falls 40 seconds into a minute, so a fraction of a second either way leaves the
    // printed minute unchanged.
    const auto played = static_cast<time_t>(start + 3600);
    std::tm local{};
    localtime_r(&played, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    EXPECT_NE(listed.find(date), std::string::npos) << listed;
    EXPECT_NE(listed.find("a\\x1b]0;title\\x07.plimbo-replay"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Ann\\x1b[1m"), std::string::npos) << listed;
    // The finds above would still pass if a raw copy were printed too; this rules out an escape
    // byte anywhere in the output.
    EXPECT_EQ(listed.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);  // the heading and the file
}

TEST(Fingerprint, Sha256OfTheStandardTexts) {
    // The 56-byte text leaves no room in its 64-byte block for the padding byte and 8-byte length
    // (56 + 1 + 8 = 65), so padding spills into a second block.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message is cut to 10 characters so that a failure doesn't print a million letters.
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(Sha256Hex(text), hash) << text.substr(0, 10);
}

}  // namespace
