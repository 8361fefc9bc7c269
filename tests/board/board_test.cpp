// The board against both stores: what ranks, what is refused and why, the
// pace check, the daily tables. Requests go straight to the board; the
// playbacks are real, by the game's test level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "port/settings/daily_seed.h"
#include "tests/board/board_support.h"

namespace {

using board_test::Record;
using nlohmann::json;
namespace fs = std::filesystem;

// Tests of a running Board under a clock they move by hand, followed by plain checks of pace,
// dates and schema set-up. SetUp opens an empty store and fills options_; the board itself is
// built from both at the first request, so a test that changes an option must do so before asking
// anything. Submit and Table go through Ask, which waits for the board's callback and turns it
// into an Answer. Time passes only when a test adds to now_, so limits and days come out the same
// on each run.
constexpr int64_t kStart = 1797811200000;  // 2026-12-21 00:00 UTC

// An answer taken apart for the checks. body is a discarded JSON value when the response was not
// JSON, as parsing runs with exceptions off; raw keeps the text for failure messages. A status of
// 0 means no answer came in time.
struct Answer {
    int status = 0;
    json body;
    std::string raw;
};

// Runs each test on the store kind named by its parameter, with a store and a board of its own.
class BoardTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        store_ = board_test::FreshStore(GetParam(), why);
        if (!store_) {
            // Where CI is set, a store that cannot be opened fails the test, so that half of the
            // coverage cannot vanish unnoticed. On a developer's machine it only skips.
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        // The process id keeps test processes running side by side out of each other's folder;
        // TearDown empties it between tests of one process.
        work_ = fs::temp_directory_path() / ("board-work-" + std::to_string(getpid()));
        options_ = board_test::TestBoardOptions(work_.string());
        // The board reads the time through this object for as long as it lives, possibly from a
        // thread of its own, hence the atomic.
        options_.nowMs = [this] { return now_.load(); };
        // Zero means no limit. The tests send several recordings from one address while the clock
        // stands still, which a limit could refuse.
        options_.submissionsPerMinute = 0;
    }

    // The board must go first: its clock reads now_, a later member that would otherwise be
    // destroyed before it, and its playbacks use work_. It also runs after a skipped SetUp, when
    // board_ is still null.
    void TearDown() override {
        board_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // Builds and starts the board on first use, which is what lets a test body still adjust
    // options_. The clock at that moment also sets the board's first day.
    Board& TheBoard() {
        if (!board_) {
            board_ = std::make_unique<Board>(*store_, options_);
            board_->Start();
        }
        return *board_;
    }

    // Sends one request and blocks until its answer, since a submission is answered only after its
    // playback. All requests carry the same client address, so the limits per client count them
    // together.
    Answer Ask(const std::string& method, const std::string& path, const std::string& body = "",
               std::map<std::string, std::string> query = {}) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.query = std::move(query);
        r.clientAddress = "192.0.2.1";
        // Shared, because the callback has to be copyable, which a promise is not, and because it
        // may still be called after the wait below has given up and this function has returned.
        auto promise = std::make_shared<std::promise<HttpResponse>>();
        auto future = promise->get_future();
        TheBoard().Handle(r, [promise](HttpResponse response) { promise->set_value(response); });
        // A lost answer becomes a failure with the request's name instead of a test that hangs.
        if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << method << " " << path << " got no answer";
            return {};
        }
        const HttpResponse response = future.get();
        Answer a{response.status, json::parse(response.body, nullptr, false), response.body};
        return a;
    }

    // Posts a recording. With no session the parameter is left out altogether rather than sent
    // empty.
    Answer Submit(const std::string& bytes, const std::string& session = "") {
        std::map<std::string, std::string> query;
        if (!session.empty())
            query["session"] = session;
        return Ask("POST", "/api/runs", bytes, query);
    }

    // The entries of a mode's table: the all-time one when day is empty, otherwise that day's. The
    // status is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    json Table(const std::string& mode, const std::string& day = "") {
        std::map<std::string, std::string> query;
        if (!day.empty())
            query["day"] = day;
        const Answer a = Ask("GET", "/api/tables/" + mode, "", query);
        EXPECT_EQ(a.status, 200) << a.raw;
        return a.body["entries"];
    }

    std::unique_ptr<BoardStore> store_;
    // Holds a reference to the store, so it is declared after store_ and destroyed before it.
    std::unique_ptr<Board> board_;
    BoardOptions options_;
    // 08:00 UTC on the first day: a test can move on by minutes without crossing midnight.
    std::atomic<int64_t> now_{kStart + 8 * 3600 * 1000};
    fs::path work_;
};

// Follows two games, one of each mode, from submission to table, run page and replay. Each is rank
// 1 or alone because the modes have separate tables.
TEST_P(BoardTest, AVerifiedGameRanksOnceWithItsNameScoreAndRecording) {
    const std::string& one = Record(board_test::kWinOneScreen, 1).bytes;
    const std::string& classic = Record(board_test::kWinClassic, 1).bytes;
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(classic.empty());

    const Answer a = Submit(one);
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_EQ(a.body["mode"], "one-screen");
    EXPECT_EQ(a.body["score"], 765);
    EXPECT_EQ(a.body["name"], "Ace");
    EXPECT_EQ(a.body["rank"], 1);
    EXPECT_EQ(a.body["pace"], "unchecked");
    EXPECT_TRUE(a.body["day"].is_null());
    const std::string id = a.body["id"];

    const Answer c = Submit(classic);
    ASSERT_EQ(c.status, 201) << c.raw;
    EXPECT_EQ(c.body["mode"], "classic");
    EXPECT_EQ(c.body["name"], "Bo");
    EXPECT_EQ(c.body["score"], 3905);

    // The same bytes again are the same run.
    const Answer again = Submit(one);
    // 200 instead of 201 says that nothing new was stored; the table below still has one entry.
    EXPECT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["id"], id);

    const json table = Table("one-screen");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]["id"], id);
    EXPECT_EQ(table[0]["name"], "Ace");
    EXPECT_EQ(table[0]["score"], 765);
    EXPECT_EQ(table[0]["rank"], 1);
    EXPECT_EQ(Table("classic").size(), 1u);

    const Answer run = Ask("GET", "/api/runs/" + id);
    EXPECT_EQ(run.status, 200);
    EXPECT_EQ(run.body["score"], 765);
    // Handled without Ask, as the answer is the recording's bytes and not JSON. The callback
    // writes to a local by reference, so this relies on a replay being answered before Handle
    // returns.
    HttpRequest replay;
    replay.method = "GET";
    replay.path = "/api/runs/" + id + "/replay";
    std::string bytes;
    TheBoard().Handle(replay, [&](HttpResponse r) { bytes = r.body; });
    EXPECT_EQ(bytes, one);
    EXPECT_EQ(Ask("GET", "/api/runs/0000000000000000").status, 404);
}

// Three seeds give three different recordings of equal score. Each arrives a second after the one
// before, and they get ranks 1, 2 and 3: a tie does not share a rank, and the earlier run stays
// ahead.
TEST_P(BoardTest, EqualScoresRankInTheOrderTheyCame) {
    std::vector<std::string> ids;
    for (uint32_t seed : {11u, 12u, 13u}) {
        now_ += 1000;
        const Answer a = Submit(Record(board_test::kWinOneScreen, seed).bytes);
        ASSERT_EQ(a.status, 201) << a.raw;
        EXPECT_EQ(a.body["rank"], static_cast<int>(ids.size()) + 1);
        ids.push_back(a.body["id"]);
    }
    const json table = Table("one-screen");
    ASSERT_EQ(table.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(table[k]["id"], ids[k]);
}

TEST_P(BoardTest, BadSubmissionsAreToldWhyAndNothingIsStored) {
    const std::string& good = Record(board_test::kWinOneScreen, 2).bytes;
    // Played on another level: the game's own playback goes another way.
    const std::string& random = Record(board_test::kWinOneScreen, 2, false).bytes;
    // words is only a part of the expected error text, so positions and other details in the
    // message may vary.
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string words;
    };
    // 400 is for bytes that cannot be read as a recording, 422 for a readable one whose game does
    // not hold up. The version case swaps bytes 8 and 9 and keeps the length; its string is given
    // the length 2 because the second byte is zero and would otherwise end the text.
    const std::vector<Case> cases = {
        {"not a recording", "hello, board", 400, "not a recorded game"},
        {"empty", "", 400, "not a recorded game"},
        {"cut short", good.substr(0, good.size() / 2), 400, "not verified: at byte "},
        {"another format version", good.substr(0, 8) + std::string("\x09\x00", 2) + good.substr(10),
         400, "format"},
        {"does not reproduce", random, 422, "diverged at wait "},
        {"no game completed", Record(board_test::kLeftWithEsc, 2).bytes, 422,
         "no game of the recording was completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Submit(c.bytes);
        EXPECT_EQ(a.status, c.status) << a.raw;
        // An object without "error" reads as an empty text, in which the words are not found, so a
        // missing reason fails here too.
        EXPECT_NE(a.body.value("error", "").find(c.words), std::string::npos) << a.raw;
    }
    EXPECT_TRUE(Table("one-screen").empty());
    EXPECT_TRUE(Table("classic").empty());
}

TEST_P(BoardTest, ARecordingOverTheLimitIs413) {
    // Set before the first request, so the board is built with it; a real recording is longer than
    // 100 bytes.
    options_.maxRecordingBytes = 100;
    const Answer a = Submit(Record(board_test::kWinOneScreen, 3).bytes);
    EXPECT_EQ(a.status, 413) << a.raw;
    EXPECT_TRUE(Table("one-screen").empty());
}

// The clock stands still over the first three submissions, so they fall in the same minute and the
// third exceeds the limit of two. The refused recording is sent again at the end and gets 201, not
// the 200 of a known run, which shows that the refusal stored nothing.
TEST_P(BoardTest, TooManySubmissionsFromOneAddressAre429) {
    options_.submissionsPerMinute = 2;
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 4).bytes).status, 201);
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 5).bytes).status, 201);
    const Answer refused = Submit(Record(board_test::kWinOneScreen, 6).bytes);
    EXPECT_EQ(refused.status, 429) << refused.raw;
    EXPECT_EQ(Table("one-screen").size(), 2u);
    // A minute later the address may send again.
    now_ += 60000;
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 6).bytes).status, 201);
}

TEST_P(BoardTest, ASessionProvesNothingOfAGameNotRecordedInIt) {
    const Answer session = Ask("POST", "/api/sessions");
    ASSERT_EQ(session.status, 201) << session.raw;
    const std::string token = session.body["token"];
    EXPECT_EQ(token.size(), 32u);
    // The session was given at 08:00 and lasts six hours.
    EXPECT_EQ(session.body["expires"], "2026-12-21T14:00:00Z");
    // A game played without a board has no session in its recording: asking
    // for one and waiting the recording's span before sending it (someone
    // else's game, an old one) is not a checked pace. The pace of a session
    // recorded into the game is the decision tests'.
    const board_test::Recorded& r = Record(board_test::kWinOneScreen, 21);
    ASSERT_GT(r.spanMs, 5000);
    // Only the clock moves. The time since the session now fits the recording's span with two
    // seconds to spare for sending, so timing alone would pass and just the missing session in the
    // recording can explain "unchecked".
    now_ += r.spanMs + 2000;
    const Answer a = Submit(r.bytes, token);
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_EQ(a.body["pace"], "unchecked");
    // No session, or one the board never gave: shown, unchecked.
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 27).bytes).body["pace"], "unchecked");
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 28).bytes, "made-up").body["pace"],
              "unchecked");
    // All three rank: an unchecked pace is shown with the run but does not keep it out of the
    // table.
    EXPECT_EQ(Table("one-screen").size(), 3u);
}

// The clock is on the very day whose seed is used, so the date cannot be what keeps the run out of
// the daily table.
TEST_P(BoardTest, TheGamesOwnDailySeedIsPracticeAndRanksAllTimeOnly) {
    // The game's own seed of a day is public: without the board's seed of
    // the day (which this game's verdict does not name) no run is a day's.
    const Answer a = Submit(Record(board_test::kWinOneScreen, DailySeed("2026-12-21")).bytes);
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_TRUE(a.body["day"].is_null());
    EXPECT_FALSE(a.body.contains("day_rank"));
    EXPECT_TRUE(Table("one-screen", "2026-12-21").empty());
    EXPECT_EQ(Table("one-screen").size(), 1u);
    // A day without runs is still a table, with its day and mode named, and not a 404.
    const Answer daily = Ask("GET", "/api/tables/one-screen", "", {{"day", "2026-12-21"}});
    EXPECT_EQ(daily.body["day"], "2026-12-21");
    EXPECT_EQ(daily.body["mode"], "one-screen");
}

TEST_P(BoardTest, TodayInTheAllTimeTablesIsEveryGamePlayedToday) {
    const Answer first = Submit(Record(board_test::kWinOneScreen, 41).bytes);
    ASSERT_EQ(first.status, 201) << first.raw;
    // 24 hours in milliseconds: the second game arrives at 08:00 on the 22nd.
    now_ += 86400000;
    const Answer second = Submit(Record(board_test::kWinOneScreen, 42).bytes);
    ASSERT_EQ(second.status, 201) << second.raw;
    // The day is that of arrival by the board's clock. The 23rd is tomorrow by then, which may be
    // asked for and is empty.
    const struct {
        const char* played;
        std::vector<std::string> ids;
    } cases[] = {
        {"2026-12-21", {first.body["id"]}},
        {"2026-12-22", {second.body["id"]}},
        {"2026-12-23", {}},
    };
    for (const auto& c : cases) {
        const Answer a = Ask("GET", "/api/tables/one-screen", "", {{"played", c.played}});
        ASSERT_EQ(a.status, 200) << a.raw;
        EXPECT_EQ(a.body["played"], c.played);
        // "played" filters the all-time table by date; it does not turn it into a day's table, so
        // "day" stays null.
        EXPECT_TRUE(a.body["day"].is_null());
        std::vector<std::string> ids;
        for (const json& e : a.body["entries"])
            ids.push_back(e["id"]);
        EXPECT_EQ(ids, c.ids) << c.played;
    }
}

// Days from the board's first to tomorrow have tables. With the clock on the 21st, the 21st and
// 22nd give 200, while the 20th and 23rd, just outside, give 404. These are real dates, so they
// are not the 400 of a malformed one. The two parameters follow the same rule but cannot be
// combined.
TEST_P(BoardTest, TablesOfDaysTheBoardCannotHaveAre404WithoutTheStore) {
    TheBoard();  // its first day: 2026-12-21
    for (const char* which : {"day", "played"}) {
        const struct {
            const char* day;
            int status;
        } cases[] = {
            {"2026-12-20", 404}, {"0001-01-01", 404}, {"2026-12-21", 200},
            {"2026-12-22", 200}, {"2026-12-23", 404}, {"9999-12-31", 404},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Ask("GET", "/api/tables/classic", "", {{which, c.day}}).status, c.status)
                << which << " " << c.day;
    }
    EXPECT_EQ(
        Ask("GET", "/api/tables/classic", "", {{"day", "2026-12-21"}, {"played", "2026-12-21"}})
            .status,
        400);
}

// The first three requests name three different tables, so each costs a read and the limit of
// three is used up. The fourth is a new table and is refused; the last repeats the first. The
// clock does not move, so no new minute explains that final 200.
TEST_P(BoardTest, TableReadsFromTheStoreAreLimitedPerClient) {
    options_.tableReadsPerMinute = 3;
    EXPECT_EQ(Ask("GET", "/api/tables/classic").status, 200);
    EXPECT_EQ(Ask("GET", "/api/tables/one-screen").status, 200);
    EXPECT_EQ(Ask("GET", "/api/tables/classic", "", {{"day", "2026-12-21"}}).status, 200);
    const Answer a = Ask("GET", "/api/tables/classic", "", {{"played", "2026-12-21"}});
    EXPECT_EQ(a.status, 429) << a.raw;
    // What the cache holds costs the store nothing, and is given.
    EXPECT_EQ(Ask("GET", "/api/tables/classic").status, 200);
}

TEST_P(BoardTest, ARunWhoseRecordingIsNoLongerKeptIs410) {
    const Answer a = Submit(Record(board_test::kWinOneScreen, 43).bytes);
    ASSERT_EQ(a.status, 201) << a.raw;
    const std::string id = a.body["id"];
    // Removes the recording behind the board's back and leaves the run. The replay is then 410,
    // gone, and not the 404 of an unknown id, while the run's own page still answers.
    store_->DropRecording(id);
    EXPECT_EQ(Ask("GET", "/api/runs/" + id + "/replay").status, 410);
    const Answer run = Ask("GET", "/api/runs/" + id);
    EXPECT_EQ(run.status, 200);
    EXPECT_EQ(run.body["score"], 765);
}

TEST_P(BoardTest, AddressesAndValuesItDoesNotKnowAreRefused) {
    struct Case {
        const char* method;
        const char* path;
        std::map<std::string, std::string> query;
        int status;
    };
    // An unknown mode or path is 404, a day that is no calendar date is 400, and a known path
    // asked with the wrong method is 405. A POST outside the API is also 405.
    const std::vector<Case> cases = {
        {"GET", "/api/tables/arcade", {}, 404},
        {"GET", "/api/tables/classic", {{"day", "2026-02-30"}}, 400},
        {"GET", "/api/tables/classic", {{"day", "<b>21</b>"}}, 400},
        {"GET", "/api/runs", {}, 405},
        {"DELETE", "/api/runs/abc", {}, 405},
        {"GET", "/api/sessions", {}, 405},
        {"GET", "/api/nothing", {}, 404},
        {"POST", "/index.html", {}, 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer a = Ask(c.method, c.path, "", c.query);
        EXPECT_EQ(a.status, c.status) << a.raw;
    }
    const Answer health = Ask("GET", "/api/health");
    EXPECT_EQ(health.status, 200);
    // The store names its own kind, which proves that the parameter really chose the database
    // under test.
    EXPECT_EQ(health.body["database"], GetParam());
    EXPECT_EQ(health.body["version"], options_.acceptedVersion);
}

// Runs every BoardTest twice; the lambda ends the test's name with the store kind instead of a
// number.
INSTANTIATE_TEST_SUITE_P(Stores, BoardTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The late side allows kPaceLateMs plus 2 % of the span: for 60000 ms that is 1200 more, and 1201
// is too late. The early side has a fixed bound only, and kPaceEarlyMs is added to the span, so it
// must not be positive. The last row holds only while kPaceLateMs stays below 58800.
TEST(Pace, ToleranceAroundTheRecordingsOwnSpan) {
    struct Case {
        int64_t realMs, spanMs;
        bool checked;
    };
    const std::vector<Case> cases = {
        {60000, 60000, true},
        {60000 + kPaceLateMs, 60000, true},
        {60000 + kPaceLateMs + 1200, 60000, true},  // 2 % of a minute
        {60000 + kPaceLateMs + 1201, 60000, false},
        {60000 + kPaceEarlyMs, 60000, true},
        {60000 + kPaceEarlyMs - 1, 60000, false},
        {120000, 60000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaceChecked(c.realMs, c.spanMs), c.checked) << c.realMs << " / " << c.spanMs;
}

// A day needs the exact zero-padded form and must exist: 29 February passes in 2024, a leap year,
// but not in 2026. UtcDay rounds down, so one millisecond before midnight is still the day before.
TEST(Days, OnlyCalendarDatesAreDays) {
    for (const char* day : {"2026-12-21", "2024-02-29", "1999-01-01"})
        EXPECT_TRUE(IsDay(day)) << day;
    for (const char* day : {"2026-02-29", "2026-13-01", "2026-1-01", "20261221", "", "2026-12-2x"})
        EXPECT_FALSE(IsDay(day)) << day;
    EXPECT_EQ(UtcDay(kStart), "2026-12-21");
    EXPECT_EQ(UtcDay(kStart - 1), "2026-12-20");
}

}  // namespace

namespace {

// A server started again, or a second one on the same database, finds the
// schema in place: numbered steps run once, and what was stored stays.
TEST(Migrations, ASecondStartAppliesNoStepAgainAndKeepsTheRuns) {
    // An array and not a pointer to the literal, because mkdtemp writes the folder's real name
    // over the X's.
    char pattern[] = "/tmp/board-migrate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string why;
    std::vector<std::string> databases = {folder + "/board.sqlite"};
    const std::string postgres = board_test::FreshPostgresDatabase(why);
    // Without PostgreSQL the SQLite half still runs. In CI the absence is recorded as a failure,
    // but without leaving the test.
    if (!postgres.empty())
        databases.push_back(postgres);
    else if (std::getenv("CI") != nullptr)
        ADD_FAILURE() << why;
    for (const std::string& database : databases) {
        SCOPED_TRACE(database);
        BoardRun run;
        run.id = "0123456789abcdef";
        run.hash = "h";
        run.mode = "classic";
        run.score = 5;
        run.pace = "unchecked";
        // AddRun works on a database that was empty, so opening a store also sets up its schema.
        // The second opening finds that schema in place, and the run and its bytes must still be
        // there.
        OpenStore(database)->AddRun(run, "bytes", "");
        auto again = OpenStore(database);
        ASSERT_TRUE(again->RunById(run.id));
        EXPECT_EQ(again->Recording(run.id), "bytes");
    }
    fs::remove_all(folder);
}

}  // namespace
