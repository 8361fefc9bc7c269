// What a playback says about the game it verified (--verdict-json), and the
// daily challenge inside a session: whole sessions recorded and played back
// by the real program, headless.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "port/record/record_format.h"
#include "tests/support/game_copy.h"
#include "tests/support/scripts.h"

namespace {

using test_support::GameCopy;
using test_support::Outcome;
using test_support::ReadBytes;
using test_support::WriteBytes;

const std::string kFloor = "PLIMBO_TEST_LEVEL=floor";

// A Classic game to its end on the floor level with "Bo" typed into the
// table, then the program's end.
std::string ClassicGame(int menuWait, int startWait = 200) {
    return "wait " + std::to_string(menuWait) + "\ntap Enter\nwait " + std::to_string(startWait) +
           "\ntap Space\nwait 33000\ntap Space\nwait 6000\n"
           "tap Space\nwait 300\ntype Bo\ntap Enter\nwait 300\ntap Space\nwait 200\n";
}

std::string LowScores() {
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "Low     \r\n " + std::to_string(10 - k % 10) + " \r\n";
    return text;
}

std::string Record(const std::string& script, const std::string& options = "--seed 7") {
    GameCopy folder;
    WriteBytes(folder / "script.txt", script);
    WriteBytes(folder / "data/scores.dat", LowScores());
    const Outcome run =
        test_support::RunGameIn(folder, "--headless " + options + " --script script.txt --record r",
                                PLIMBO_TEST_LEVEL_BINARY, kFloor);
    EXPECT_EQ(run.status, 0) << run.errors;
    return ReadBytes(folder / "r");
}

// The verdict line of a playback of bytes, "" when it did not verify.
std::string Verdict(const std::string& bytes) {
    GameCopy folder;
    WriteBytes(folder / "r", bytes);
    const Outcome run = test_support::RunGameIn(folder, "--headless --verdict-json --playback r",
                                                PLIMBO_TEST_LEVEL_BINARY, kFloor);
    EXPECT_EQ(run.status, 0) << run.out << run.errors;
    const size_t line = run.out.find("\n{");
    return run.status == 0 && line != std::string::npos ? run.out.substr(line + 1) : "";
}

// The text of a field of the verdict: "\"abc\"" or "12"; "" when absent.
std::string Field(const std::string& verdict, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = verdict.find(key);
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size();
    const size_t to =
        verdict[from] == '"' ? verdict.find('"', from + 1) + 1 : verdict.find_first_of(",}", from);
    return verdict.substr(from, to - from);
}

// The recording written again by the encoder in other pieces (one every
// `every` waits), with edit able to change a key and to add items before
// a wait: other bytes, the game that edit leaves.
using Edit = std::function<void(RecordEncoder&, RecordItem&, uint64_t waitsBefore)>;

std::string Reencode(const std::string& bytes, uint64_t every, const Edit& edit = {},
                     const std::string& name = "") {
    Recording r;
    EXPECT_EQ(ReadRecording(bytes, r), RecordRead::Ok) << r.damage;
    std::string out = EncodeStart(r.header);
    RecordEncoder e;
    for (RecordItem item : r.items) {
        if (edit)
            edit(e, item, e.waits);
        switch (item.kind) {
            case RecordItem::Kind::Wait:
                for (uint64_t k = 0; k < item.count; ++k) {
                    if (k > 0 && edit)
                        edit(e, item, e.waits);
                    EncodeWait(e, item.reading + k * item.step);
                    if (e.waits % every == 0)
                        out += TakeChunk(e);
                }
                break;
            case RecordItem::Kind::Key:
                EncodeKey(e, item.scanCode, item.down, item.typed);
                break;
            case RecordItem::Kind::Flush:
                EncodeFlush(e, item.count);
                break;
            case RecordItem::Kind::Check:
                EncodeCheck(e, item.state);
                break;
            case RecordItem::Kind::Focus:
                EncodeFocus(e, item.count);
                break;
            case RecordItem::Kind::ShowFrom:
                EncodeShowFrom(e, item.count);
                break;
            case RecordItem::Kind::Session:
                EncodeSession(e, item.text);
                break;
            case RecordItem::Kind::Daily:
                EncodeDaily(e, item.text, static_cast<uint32_t>(item.count));
                break;
        }
    }
    RecordDigest digest = *r.digest;
    if (!name.empty())
        digest.entryName = name;
    return out + EncodeEnd(e, digest);
}

TEST(Verdict, AGameKeepsItsFingerprintInAnyBytesAndUnderAnyName) {
    const std::string original = Record(ClassicGame(100));
    const std::string verdict = Verdict(original);
    ASSERT_NE(verdict, "");
    EXPECT_EQ(Field(verdict, "completed"), "true") << verdict;
    EXPECT_EQ(Field(verdict, "entered"), "true");
    EXPECT_EQ(Field(verdict, "mode"), "\"classic\"");
    EXPECT_EQ(Field(verdict, "name"), "\"Bo\"");
    EXPECT_EQ(Field(verdict, "daily_seed"), "");  // not a daily game
    const std::string fingerprint = Field(verdict, "fingerprint");
    ASSERT_EQ(fingerprint.size(), 34u) << verdict;  // 32 hex digits, quoted

    // The name's keys (O is pressed nowhere else) and the digest's name
    // changed, "Bo" as "Bx".
    const Edit rename = [&](RecordEncoder&, RecordItem& item, uint64_t) {
        if (item.kind == RecordItem::Kind::Key && item.scanCode == 0x18) {
            item.scanCode = 0x2D;
            item.typed = item.down ? 'x' : '\0';
        }
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool same;
    };
    const std::vector<Case> cases = {
        {"written in other pieces", Reencode(original, 7), true},
        {"in one piece", Reencode(original, UINT64_MAX), true},
        {"renamed", Reencode(original, 1000, rename, "Bx"), true},
        // What comes before the game is not the game.
        {"after a longer menu", Record(ClassicGame(140)), true},
        {"another game", Record(ClassicGame(100, 240)), false},
        {"another seed", Record(ClassicGame(100), "--seed 8"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bytes, original);
        const std::string other = Verdict(c.bytes);
        ASSERT_NE(other, "");
        EXPECT_EQ(Field(other, "fingerprint") == fingerprint, c.same) << other;
        EXPECT_EQ(Field(other, "score"), Field(verdict, "score"));
    }
    EXPECT_EQ(Field(Verdict(cases[2].bytes), "name"), "\"Bx\"");
}

TEST(Verdict, TheSessionIsTheLastTokenGivenBeforeTheGameEnded) {
    const std::string original = Record(ClassicGame(100));
    Recording r;
    ASSERT_EQ(ReadRecording(original, r), RecordRead::Ok);
    const uint64_t last = r.digest->waits - 1;
    // Tokens before the given waits (the game starts at about wait 100 and
    // ends some 40,000 waits later).
    auto withTokens = [&](std::vector<std::pair<uint64_t, std::string>> tokens) {
        return Reencode(original, 5000, [&](RecordEncoder& e, RecordItem& item, uint64_t waits) {
            if (item.kind != RecordItem::Kind::Wait)
                return;
            for (const auto& [at, token] : tokens) {
                if (at == waits)
                    EncodeSession(e, token);
            }
        });
    };
    const std::string none = Verdict(original);
    EXPECT_EQ(Field(none, "session"), "\"\"");
    EXPECT_EQ(Field(none, "session_span_ms"), "0");

    const std::string early = Verdict(withTokens({{50, "t-one"}}));
    const std::string later = Verdict(withTokens({{50, "t-one"}, {2000, "t-two"}}));
    EXPECT_EQ(Field(early, "session"), "\"t-one\"") << early;
    EXPECT_EQ(Field(later, "session"), "\"t-two\"") << later;
    const long earlySpan = std::stol(Field(early, "session_span_ms"));
    const long laterSpan = std::stol(Field(later, "session_span_ms"));
    EXPECT_GT(earlySpan, laterSpan);
    EXPECT_GT(laterSpan, 0);
    EXPECT_LT(earlySpan, std::stol(Field(early, "span_ms")));
    // The same game under another session is still the same game.
    EXPECT_EQ(Field(early, "fingerprint"), Field(none, "fingerprint"));

    // Given after the game ended: for the games after it, not this one.
    EXPECT_EQ(Field(Verdict(withTokens({{last, "t-late"}})), "session"), "\"\"");
}

TEST(Verdict, ADailyGameSaysItsSeed) {
    const std::string bytes = Record(ClassicGame(100), "--daily");
    Recording r;
    ASSERT_EQ(ReadRecording(bytes, r), RecordRead::Ok);
    std::string seed;
    for (const RecordItem& item : r.items) {
        if (item.kind == RecordItem::Kind::Daily)
            seed = std::to_string(item.count);
    }
    ASSERT_NE(seed, "") << "the daily seed is not in the recording";
    EXPECT_EQ(seed, std::to_string(r.header.seed));  // the local one: no board
    EXPECT_EQ(Field(Verdict(bytes), "daily_seed"), seed);
}

// The same game, daily and not: only the line over the picture differs.
TEST(Verdict, ADailyGameSaysSoOverThePicture) {
    const std::string script = kOneScreenStart + "tap Space\nwait 1000\nscreenshot play.png\n";
    GameCopy daily;
    WriteBytes(daily / "script.txt", script);
    const Outcome run = test_support::RunGameIn(
        daily, "--headless --daily --script script.txt --record r", PLIMBO_BINARY);
    ASSERT_EQ(run.status, 0) << run.errors;
    Recording r;
    ASSERT_NE(ReadRecording(ReadBytes(daily / "r"), r), RecordRead::Refused);
    GameCopy plain;
    WriteBytes(plain / "script.txt", script);
    const Outcome other = test_support::RunGameIn(
        plain, "--headless --seed " + std::to_string(r.header.seed) + " --script script.txt",
        PLIMBO_BINARY);
    ASSERT_EQ(other.status, 0) << other.errors;
    const std::string withLine = ReadBytes(daily / "play.png");
    ASSERT_FALSE(withLine.empty());
    EXPECT_NE(withLine, ReadBytes(plain / "play.png"));
}

// Two One Screen games of the real level one after the other (ended by
// the clock on the level of seed 12345), a picture of each at its start.
const std::string kTwoStarts = kOneScreenStart +
                               "screenshot first.bmp\ntap Space\nwait 300000\n"
                               "tap Space\nwait 500\ntap Space\nwait 500\nscreenshot second.bmp\n";

// Every game of a daily session plays the day's level: the board's seed
// once it has arrived (here before the first wait). The recording holds
// it where the game took it, so the playback builds the same levels.
TEST(Verdict, EveryGameOfADailySessionPlaysTheDaysLevel) {
    GameCopy daily;
    WriteBytes(daily / "script.txt", kTwoStarts);
    const Outcome run = test_support::RunGameIn(
        daily, "--headless --daily --script script.txt --record r", PLIMBO_BOARD_HANDED_BINARY,
        "PLIMBO_TEST_DAY=2027-01-01 PLIMBO_TEST_SEED=12345 PLIMBO_TEST_SESSION=tok-1");
    ASSERT_EQ(run.status, 0) << run.errors;
    Recording r;
    ASSERT_EQ(ReadRecording(ReadBytes(daily / "r"), r), RecordRead::Ok) << r.damage;
    std::vector<std::string> handed;
    for (const RecordItem& item : r.items) {
        if (item.kind == RecordItem::Kind::Daily)
            handed.push_back(item.text + " " + std::to_string(item.count));
        if (item.kind == RecordItem::Kind::Session)
            handed.push_back(item.text);
    }
    // The local seed of the day first, then what the board handed over.
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].substr(11), std::to_string(r.header.seed));
    EXPECT_EQ(handed[1], "tok-1");
    EXPECT_EQ(handed[2], "2027-01-01 12345");

    // The same seed outside a daily session: the second game is the next level.
    GameCopy plain;
    WriteBytes(plain / "script.txt", kTwoStarts);
    ASSERT_EQ(test_support::RunGameIn(
                  plain, "--headless --seed 12345 --script script.txt --record r", PLIMBO_BINARY)
                  .status,
              0);
    // (Compared as truths: a picture's bytes are no message.)
    EXPECT_TRUE(ReadBytes(daily / "first.bmp") == ReadBytes(plain / "first.bmp"));
    EXPECT_TRUE(ReadBytes(daily / "first.bmp") == ReadBytes(daily / "second.bmp"));
    EXPECT_FALSE(ReadBytes(plain / "first.bmp") == ReadBytes(plain / "second.bmp"));
    for (const GameCopy* folder : {&daily, &plain}) {
        const Outcome playback =
            test_support::RunGameIn(*folder, "--headless --playback r", PLIMBO_BINARY);
        EXPECT_EQ(playback.status, 0) << playback.out << playback.errors;
    }
}

}  // namespace
