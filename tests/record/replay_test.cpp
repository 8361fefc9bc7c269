// Whole sessions recorded and played back by the real program, headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "port/record/record_format.h"
#include "tests/support/game_copy.h"
#include "tests/support/score_files.h"
#include "tests/support/scripts.h"

namespace {

namespace fs = std::filesystem;
using test_support::GameCopy;
using test_support::Outcome;
using test_support::ReadBytes;
using test_support::WriteBytes;

std::string Quote(const std::string& s) {
    return test_support::ShellQuote(s);
}

// Runs the game in folder with arguments; TMPDIR is the folder's tmp/.
Outcome Game(const GameCopy& folder, const std::string& arguments,
             const std::string& binary = PLIMBO_BINARY, const std::string& environment = "") {
    return test_support::RunGameIn(folder, arguments, binary, environment);
}

// A Classic game to its end on the floor level (the ball runs to the goal
// unaided) with a name typed into the table, pictures on the way: the
// screenshots are written into the folder the game runs in.
const std::string kGame =
    "wait 100\ntap Enter\nwait 200\ntap Space\nwait 3000\nscreenshot play.bmp\n"
    "wait 30000\ntap Space\nwait 6000\nscreenshot panel.bmp\ntap Space\nwait 300\n"
    "type Bo\ntap Enter\nwait 300\nscreenshot table.bmp\ntap Space\nwait 200\n";
const std::vector<std::string> kShots = {"play.bmp", "panel.bmp", "table.bmp"};
const std::string kFloor = "PLIMBO_TEST_LEVEL=floor";

// Tables of low scores, so the game earns a place and asks for a name.

// Records kGame once for the tests that only need a recording.
const std::string& Recorded() {
    static const std::string bytes = [] {
        GameCopy folder;
        WriteBytes(folder / "script.txt", kGame);
        WriteBytes(folder / "data/scores.dat", LowScores());
        const Outcome run =
            Game(folder, "--headless --seed 7 --script script.txt --record game.rec",
                 PLIMBO_TEST_LEVEL_BINARY, kFloor);
        EXPECT_EQ(run.status, 0) << run.errors;
        return ReadBytes(folder / "game.rec");
    }();
    return bytes;
}

TEST(Replay, AScriptedGamePlaysBackToTheSamePicturesAndScores) {
    GameCopy recorded;
    WriteBytes(recorded / "script.txt", kGame);
    WriteBytes(recorded / "data/scores.dat", LowScores());
    const Outcome record =
        Game(recorded, "--headless --seed 7 --script script.txt --record game.rec",
             PLIMBO_TEST_LEVEL_BINARY, kFloor);
    ASSERT_EQ(record.status, 0) << record.errors;
    EXPECT_EQ(record.out, "");

    // Into a folder with other scores: the recorded ones are what counts.
    GameCopy played;
    WriteBytes(played / "script.txt", kGame);
    WriteBytes(played / "data/scores.dat", "");
    fs::copy_file(recorded / "game.rec", played / "game.rec");
    const Outcome playback =
        Game(played, "--headless --script script.txt --playback game.rec --playback-dir .",
             PLIMBO_TEST_LEVEL_BINARY, kFloor);
    ASSERT_EQ(playback.status, 0) << playback.errors << playback.out;
    EXPECT_EQ(playback.out.rfind("verified: Classic, score ", 0), 0u) << playback.out;
    const std::string score = playback.out.substr(25, playback.out.size() - 26);
    EXPECT_NE(ReadBytes(recorded / "data/scores.dat").find("Bo"), std::string::npos);
    EXPECT_NE(ReadBytes(recorded / "data/scores.dat").find(score), std::string::npos);
    for (const std::string& shot : kShots) {
        SCOPED_TRACE(shot);
        EXPECT_EQ(ReadBytes(played / shot), ReadBytes(recorded / shot));
    }
    EXPECT_EQ(ReadBytes(played / "data/scores.dat"), ReadBytes(recorded / "data/scores.dat"));
}

TEST(Replay, APlaybackLeavesThePlayersFilesAlone) {
    GameCopy folder;
    WriteBytes(folder / "game.rec", Recorded());
    const std::string scores = ReadBytes(folder / "data/scores.dat");
    const Outcome run =
        Game(folder, "--headless --playback game.rec", PLIMBO_TEST_LEVEL_BINARY, kFloor);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.out, "verified: Classic, score 3905\n");
    EXPECT_EQ(ReadBytes(folder / "data/scores.dat"), scores);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));  // the scratch folder is gone
}

// What a playback saves in a folder of its own is removed with it, so it
// is never flushed to disk: flushes that fail do not touch it. In a folder
// the player named they still do, and the save fails there.
TEST(Replay, APlaybackInAFolderOfItsOwnFlushesNothing) {
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string failingFlushes = kFloor +
                                       " ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null"
                                       " -e inject=fsync,fdatasync:error=EIO";
    GameCopy folder;
    WriteBytes(folder / "game.rec", Recorded());
    const Outcome own =
        Game(folder, "--headless --playback game.rec", PLIMBO_TEST_LEVEL_BINARY, failingFlushes);
    EXPECT_EQ(own.status, 0) << own.errors;
    EXPECT_EQ(own.out, "verified: Classic, score 3905\n");
    fs::create_directories(folder / "named");
    const Outcome named = Game(folder, "--headless --playback game.rec --playback-dir named",
                               PLIMBO_TEST_LEVEL_BINARY, failingFlushes);
    EXPECT_NE(named.status, 0) << named.out;
}

TEST(Replay, AnotherGameIsCaughtWhereItFirstDiverges) {
    // The floor level's game played back by the game itself, on its own level.
    GameCopy folder;
    WriteBytes(folder / "game.rec", Recorded());
    const Outcome run = Game(folder, "--headless --playback game.rec");
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.out.rfind("diverged at wait ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(", recorded "), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

// A recording from another program, as a writer would make it.
std::string RecordingOf(const std::string& version) {
    RecordHeader header;
    header.programVersion = version;
    RecordEncoder e;
    EncodeWait(e, 1000000);
    return EncodeStart(header) + EncodeEnd(e, {});
}

// Where the header piece ends: magic and version, tag, length, payload, CRC.
size_t HeaderEnd(const std::string& bytes) {
    size_t at = 11;
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<uint8_t>(bytes.at(at++));
        length |= static_cast<size_t>(b & 0x7F) << shift;
        if (b < 0x80)
            break;
    }
    return at + length + 4;
}

TEST(Replay, DamagedOrForeignRecordingsAreRefusedOrPlayedToTheDamage) {
    const std::string& good = Recorded();
    const size_t body = HeaderEnd(good);
    ASSERT_GT(good.size(), body + 1000);
    struct Case {
        std::string name;
        std::string bytes;
        const char* says;  // on standard error
    };
    std::vector<Case> cases = {
        {"a text file", "wait 100\ntap Enter\n", "not a recorded game"},
        {"another format version", good.substr(0, 8) + std::string("\x07\x00", 2) + good.substr(10),
         "format version 7"},
        {"another program version", RecordingOf("0.1.0"), "recorded by plimbo 0.1.0"},
        {"cut inside the header", good.substr(0, 40), "at byte 10"},
    };
    // Cut and changed at points spread over the file, the same ones each run.
    std::mt19937 random(16);
    for (int k = 0; k < 6; ++k) {
        const size_t at = body + random() % (good.size() - body);
        cases.push_back(
            {"cut at " + std::to_string(at), good.substr(0, at), "played back up to there"});
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 + random() % 255));
        cases.push_back(
            {"byte " + std::to_string(at) + " changed", flipped, "played back up to there"});
    }
    GameCopy folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder / "game.rec", c.bytes);
        const Outcome run =
            Game(folder, "--headless --playback game.rec", PLIMBO_TEST_LEVEL_BINARY, kFloor);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_EQ(run.out.find("verified"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    }
}

TEST(Replay, AKilledRecordingPlaysBackToItsLastPiece) {
    GameCopy folder;
    WriteBytes(folder / "script.txt", "wait 100\ntap Enter\nwait 200\ntap Space\nwait 100000000\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(folder.Path().c_str()) == 0) {
            execl(PLIMBO_BINARY, PLIMBO_BINARY, "--headless", "--seed", "3", "--script",
                  "script.txt", "--record", "game.rec", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    // Killed once it has written a good part of a game.
    std::error_code ec;
    while (fs::file_size(folder / "game.rec", ec) < 4000 || ec)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGKILL);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFSIGNALED(raw));

    const Outcome run = Game(folder, "--headless --playback game.rec");
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.errors.find("cut short"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("played back up to there"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

// Tables no game of a few seconds beats.

std::vector<fs::path> Replays(const GameCopy& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "replays", ec))
        found.push_back(e.path());
    return found;
}

TEST(Replay, OnlyGamesThatEnterATableAreKept) {
    struct Case {
        const char* name;
        const char* settings;
        bool lowScores;  // the game's score earns a place, or no place at all
        bool kept;
    };
    const Case cases[] = {
        {"entered a table", "[game]\nkeep_replays = yes\n", true, true},
        {"entered none", "[game]\nkeep_replays = yes\n", false, false},
        {"switched off", "[game]\nkeep_replays = no\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameCopy folder;
        WriteBytes(folder / "script.txt", kOneScreenWon);
        WriteBytes(folder / "settings.ini", c.settings);
        WriteBytes(folder / "data/scores.dat", c.lowScores ? LowScores() : HighScores());
        // What a session whose program died left behind, removed by the
        // next session that keeps its recording.
        fs::create_directories(folder / "replays");
        WriteBytes(folder / "replays/.session-1.plimbo-replay", "cut");
        const bool keeping = std::string(c.settings).find("yes") != std::string::npos;
        const Outcome run =
            Game(folder, "--headless --seed 3 --script script.txt --config settings.ini",
                 PLIMBO_TEST_LEVEL_BINARY, kFloor);
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<fs::path> replays = Replays(folder);
        if (!keeping) {
            ASSERT_EQ(replays.size(), 1u);
            EXPECT_EQ(replays[0].filename(), ".session-1.plimbo-replay");
            continue;
        }
        if (!c.kept) {
            EXPECT_TRUE(replays.empty()) << replays.front();
            continue;
        }
        ASSERT_EQ(replays.size(), 1u);
        const std::string name = replays[0].filename().string();
        EXPECT_EQ(name.rfind("one-screen-765-", 0), 0u) << name;
        EXPECT_EQ(replays[0].extension(), ".plimbo-replay");
        const Outcome playback =
            Game(folder, "--headless --playback replays/" + name, PLIMBO_TEST_LEVEL_BINARY, kFloor);
        EXPECT_EQ(playback.status, 0) << playback.errors;
        EXPECT_EQ(playback.out, "verified: One Screen, score 765\n");
    }
}

// Where --record cannot keep a recording, the program says so and fails:
// at once for what is not a regular file (a FIFO would block the open for
// ever), at the end for a recording that stopped half way (a file-size
// limit standing in for a full disk).
TEST(Replay, ARecordingThatCannotBeKeptFailsLoudly) {
    GameCopy folder;
    WriteBytes(folder / "menu.txt", "wait 3000\n");
    ASSERT_EQ(mkfifo((folder / "fifo.rec").c_str(), 0600), 0);
    for (const char* target : {"fifo.rec", "/dev/full"}) {
        SCOPED_TRACE(target);
        const Outcome run =
            Game(folder, std::string("--headless --script menu.txt --record ") + target);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("cannot write the recording"), std::string::npos) << run.errors;
    }
    const std::string command = "cd " + Quote(folder.Path().string()) +
                                " && (ulimit -f 1; trap '' XFSZ; exec " + Quote(PLIMBO_BINARY) +
                                " --headless --script menu.txt --record cut.rec) 2> err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(ReadBytes(folder / "err.txt").find("recording stopped"), std::string::npos)
        << ReadBytes(folder / "err.txt");
}

// F12 pressed in a recorded game: its playback writes the screenshot into
// its own folder, not into the player's screenshots.
TEST(Replay, APlaybackTakesNoScreenshotOfThePlayers) {
    GameCopy folder;
    // The screenshot key on a letter, which a script can press.
    WriteBytes(folder / "keys.ini", "[keys]\nscreenshot = X\n");
    WriteBytes(folder / "f12.txt", "wait 500\ntap X\nwait 200\ntap X\nwait 300\n");
    const std::string xdg = "XDG_DATA_HOME=" + (folder / "xdg").string();
    const Outcome record =
        Game(folder, "--headless --seed 1 --config keys.ini --script f12.txt --record f12.rec",
             PLIMBO_BINARY, xdg);
    ASSERT_EQ(record.status, 0) << record.errors;
    const auto shots = [&] {
        std::error_code ec;
        return std::distance(fs::directory_iterator(folder / "xdg/plimbo/screenshots", ec), {});
    };
    ASSERT_EQ(shots(), 2);
    const Outcome playback = Game(folder, "--headless --playback f12.rec", PLIMBO_BINARY, xdg);
    EXPECT_EQ(playback.status, 0) << playback.errors << playback.out;
    EXPECT_EQ(shots(), 2);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));  // the scratch folder and its pictures are gone
}

// Two copies keeping their recordings at the same moment in one folder,
// each in a PID namespace of its own where available (both are process 1
// there): each keeps a whole recording of its own under its own name.
TEST(Replay, TwoKeepingCopiesNeverShareAFile) {
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "settings.ini", "[game]\nkeep_replays = yes\n");
    WriteBytes(folder / "data/scores.dat", LowScores());
    const bool namespaces =
        geteuid() == 0 && std::system("unshare --pid --fork true 2>/dev/null") == 0;
    const std::string wrap = namespaces ? "unshare --pid --fork " : "";
    const std::string one = wrap + Quote(PLIMBO_TEST_LEVEL_BINARY) +
                            " --headless --seed 3 --script script.txt --config settings.ini";
    const std::string command = "cd " + Quote(folder.Path().string()) + " && export " + kFloor +
                                " && (" + one + " > a.txt 2>&1 & " + one + " > b.txt 2>&1 & wait)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<fs::path> replays = Replays(folder);
    ASSERT_EQ(replays.size(), 2u) << ReadBytes(folder / "a.txt") << ReadBytes(folder / "b.txt");
    for (const fs::path& replay : replays) {
        SCOPED_TRACE(replay.string());
        // Whole and its own: every piece and the digest read back (the two
        // games met in the scores file, so either may play back otherwise).
        Recording r;
        EXPECT_EQ(ReadRecording(ReadBytes(replay), r), RecordRead::Ok) << r.damage;
    }
}

// Recordings made by an earlier build (tests/record/fixtures, from the
// .script beside each) still play back to the same end: a change to level
// building, pickups or timing that would break the players' recordings fails
// here. Such a change bumps kRecordFormatVersion and records these again
// (docs/recording.md). The program version in the header is set to this
// build's, since a playback refuses another one and that says nothing of
// the game.
TEST(Replay, RecordingsOfAnEarlierBuildStillReproduce) {
    struct Case {
        const char* file;
        const char* outcome;
    };
    const Case cases[] = {
        {"classic.plimbo-replay", "verified: Classic, score 504\n"},
        {"one-screen.plimbo-replay", "verified: One Screen, score 4195\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string recorded = ReadBytes(fs::path(PLIMBO_RECORD_FIXTURES) / c.file);
        Recording r;
        ASSERT_EQ(ReadRecording(recorded, r), RecordRead::Ok) << r.damage;
        r.header.programVersion = PLIMBO_VERSION;
        GameCopy folder;
        WriteBytes(folder / "game.rec",
                   EncodeStart(r.header) + recorded.substr(HeaderEnd(recorded)));
        // The game as built, and its headless-only build that a board
        // verifies with: the same game, to the same end.
        for (const char* binary : {PLIMBO_BINARY, PLIMBO_HEADLESS_BINARY}) {
            SCOPED_TRACE(binary);
            const Outcome run = Game(folder, "--headless --playback game.rec", binary);
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(run.out, c.outcome);
        }
    }
}

// A long playback (most of a day of 1 ms waits at the menu, within what a
// session may hold) asked to quit by SIGTERM ends in order: it says it
// stopped, fails, and leaves no scratch folder behind.
TEST(Replay, SigtermEndsAPlaybackInOrder) {
    GameCopy folder;
    RecordHeader header;
    header.programVersion = PLIMBO_VERSION;
    header.seed = 1;
    header.backend = "headless";
    for (const char* name : {"data/settings.ini", "data/scores.dat"})
        header.files.push_back({name, true, ReadBytes(folder / name)});
    header.keyBindings = std::string("\x48\x39\x01\x1c\x48\x50\x19\x32\x58", 9);
    RecordEncoder e;
    std::string bytes = EncodeStart(header);
    for (uint64_t k = 1; k <= 80000000; k += 1000000) {
        for (uint64_t w = 0; w < 1000000; ++w)
            EncodeWait(e, (k + w) * 1000000);
        bytes += TakeChunk(e);
    }
    bytes += EncodeEnd(e, RecordDigest{});
    WriteBytes(folder / "long.rec", bytes);
    fs::create_directories(folder / "tmp");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(folder.Path().c_str()) != 0 || setenv("TMPDIR", "tmp", 1) != 0 ||
            !freopen("out.txt", "w", stdout))
            _exit(126);
        execl(PLIMBO_BINARY, PLIMBO_BINARY, "--headless", "--playback", "long.rec", nullptr);
        _exit(127);
    }
    // Once its scratch folder is there, the playback runs.
    while (fs::is_empty(folder / "tmp"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadBytes(folder / "out.txt").find("playback stopped at "), std::string::npos)
        << ReadBytes(folder / "out.txt");
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

}  // namespace

namespace {

// Two One Screen games in one session, both into the table: the second
// jumps on the way, so it ends with another score.
const std::string kTwoGames =
    kOneScreenToTheBonus + NameTyped("Al") +
    "tap Space\nwait 300\n"
    "tap Space\nwait 200\ntap Space\nwait 300\ntap Up\nwait 700\ntap Up\nwait 700\ntap Up\n"
    "wait 4000\ntap Space\nwait 4000\ntap Space\nwait 300\ntype Bo\ntap Enter\nwait 300\n"
    "tap Space\nwait 300\ntap Esc\nwait 300\ntap Esc\nwait 300\n";

// Each game that entered a table is its own file, named for that game and
// verifying to it, whether or not the session was also recorded whole.
TEST(Replay, EachGameOfASessionIsKeptAndVerifiesToItsName) {
    for (const char* record : {"", " --record session.rec"}) {
        SCOPED_TRACE(record);
        GameCopy folder;
        WriteBytes(folder / "script.txt", kTwoGames);
        WriteBytes(folder / "settings.ini", "[game]\nkeep_replays = yes\n");
        WriteBytes(folder / "data/scores.dat", LowScores());
        const Outcome run = Game(
            folder,
            "--headless --seed 3 --script script.txt --config settings.ini" + std::string(record),
            PLIMBO_TEST_LEVEL_BINARY, kFloor);
        ASSERT_EQ(run.status, 0) << run.errors;
        std::vector<fs::path> replays = Replays(folder);
        ASSERT_EQ(replays.size(), 2u);
        std::vector<std::string> scores;
        for (const fs::path& file : replays) {
            const std::string name = file.filename().string();
            ASSERT_EQ(name.rfind("one-screen-", 0), 0u) << name;
            const std::string score = name.substr(11, name.find('-', 11) - 11);
            scores.push_back(score);
            const Outcome playback = Game(folder, "--headless --playback replays/" + name,
                                          PLIMBO_TEST_LEVEL_BINARY, kFloor);
            EXPECT_EQ(playback.status, 0) << playback.errors;
            EXPECT_EQ(playback.out, "verified: One Screen, score " + score + "\n");
        }
        EXPECT_NE(scores[0], scores[1]);
        const Outcome list = Game(folder, "--playback", PLIMBO_TEST_LEVEL_BINARY, kFloor);
        EXPECT_EQ(list.status, 0) << list.errors;
        for (const std::string& score : scores)
            EXPECT_NE(list.out.find("One Screen " + std::string(7 - score.size(), ' ') + score),
                      std::string::npos)
                << list.out;
        EXPECT_NE(list.out.find("Al "), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("Bo "), std::string::npos) << list.out;
    }
}

}  // namespace

namespace {

// Jump moved to W on the options screen mid-session, then a game jumping
// on W: the playback, which starts from the recorded bindings, makes the
// same change from the recorded keys and reproduces the game.
TEST(Replay, AKeyBoundOnTheOptionsScreenPlaysBackTheSame) {
    std::string script = "wait 100\ntap O\nwait 50\n";
    for (int k = 0; k < 9; ++k)
        script += "tap Down\n";
    script +=
        "tap Enter\ntap W\ntap Esc\nwait 100\ntap Down\ntap Enter\nwait 200\ntap Space\n"
        "wait 400\npress W\nwait 300\nrelease W\nwait 3000\n";
    GameCopy folder;
    WriteBytes(folder / "script.txt", script);
    WriteBytes(folder / "p.ini", "");
    const Outcome record = Game(
        folder, "--headless --seed 5 --script script.txt --config p.ini --record game.rec --stats",
        PLIMBO_TEST_LEVEL_BINARY, kFloor);
    ASSERT_EQ(record.status, 0) << record.errors;
    EXPECT_NE(record.errors.find("jump"), std::string::npos) << record.errors;
    EXPECT_NE(ReadBytes(folder / "p.ini").find("jump = W"), std::string::npos);
    // Played back where the player's settings still jump on Up.
    WriteBytes(folder / "p.ini", "");
    const Outcome playback = Game(folder, "--headless --playback game.rec --config p.ini",
                                  PLIMBO_TEST_LEVEL_BINARY, kFloor);
    EXPECT_EQ(playback.status, 0) << playback.errors;
    EXPECT_EQ(playback.out.rfind("verified: One Screen, score ", 0), 0u) << playback.out;
    EXPECT_EQ(ReadBytes(folder / "p.ini"), "");  // a playback saves no settings
}

}  // namespace
