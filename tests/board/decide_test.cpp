// What ranks, from the playback's verdict: the game a verdict names, under
// the name sent beside it when none was typed, once whatever its bytes; the
// pace of the session recorded into it; the day of the board's own seeds.
// A stand-in for the game prints the verdict each case needs, so every
// field of the verdict line is tried, on both stores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "port/settings/daily_seed.h"
#include "tests/board/board_support.h"
#include "tests/support/game_copy.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int64_t kMidnight = 1797897600000;  // 2026-12-22 00:00 UTC

struct Answer {
    int status = 0;
    json body;
};

class DecideTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        store_ = board_test::FreshStore(GetParam(), why);
        if (!store_) {
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        dir_ = fs::temp_directory_path() / ("board-decide-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "game" / "graphics");
        // A board run as root plays back as a user of its own, who must reach
        // the folder, run the stand-in and read its verdict.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        options_.verifier.program = (dir_ / "game.sh").string();
        options_.verifier.gameDir = (dir_ / "game").string();
        options_.verifier.workDir = (dir_ / "work").string();
#if defined(PLIMBO_SANITIZED)
        options_.verifier.memoryBytes = 0;
#endif
        options_.nowMs = [this] { return now_.load(); };
        options_.submissionsPerMinute = 0;
    }

    void TearDown() override {
        board_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    Board& TheBoard() {
        if (!board_) {
            board_ = std::make_unique<Board>(*store_, options_);
            board_->Start();
        }
        return *board_;
    }

    Answer Ask(const std::string& method, const std::string& path, const std::string& body = "",
               std::map<std::string, std::string> query = {}) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.query = std::move(query);
        r.clientAddress = "192.0.2.1";
        auto promise = std::make_shared<std::promise<HttpResponse>>();
        auto future = promise->get_future();
        TheBoard().Handle(r, [promise](HttpResponse response) { promise->set_value(response); });
        if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << method << " " << path << " got no answer";
            return {};
        }
        const HttpResponse response = future.get();
        return {response.status, json::parse(response.body, nullptr, false)};
    }

    // A completed One Screen game of score 500 that entered no table, with
    // change applied; submitted as a recording of bytes no other case has.
    Answer Submit(const json& change, std::map<std::string, std::string> query = {}) {
        json verdict = {{"verified", true},
                        {"version", "1.0.0"},
                        {"seed", 7},
                        {"start_time", 0},
                        {"span_ms", 60000},
                        {"waits", 100},
                        {"entered", false},
                        {"completed", true},
                        {"mode", "one-screen"},
                        {"score", 500},
                        {"name", ""},
                        {"place", 0},
                        {"fingerprint", "f" + std::to_string(++submitted_)}};
        if (change.is_object())
            verdict.update(change);
        // The stand-in says the verdict this case needs; one worker plays
        // one at a time.
        const fs::path program = dir_ / "game.sh";
        test_support::WriteBytes(
            program, "#!/bin/sh\necho 'verified: stand-in'\necho '" + verdict.dump() + "'\n");
        fs::permissions(program,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return Ask("POST", "/api/runs",
                   board_test::Record(board_test::kWinOneScreen, 1000 + submitted_).bytes, query);
    }

    uint32_t DailySeedNow() {
        const Answer a = Ask("GET", "/api/daily");
        EXPECT_EQ(a.status, 200);
        return a.body.value("seed", 0u);
    }

    std::string Session() {
        const Answer a = Ask("POST", "/api/sessions");
        EXPECT_EQ(a.status, 201);
        return a.body.value("token", "");
    }

    std::unique_ptr<BoardStore> store_;
    std::unique_ptr<Board> board_;
    BoardOptions options_;
    std::atomic<int64_t> now_{kMidnight - 2 * 3600 * 1000};
    fs::path dir_;
    int submitted_ = 0;
};

TEST_P(DecideTest, ACompletedGameRanksUnderTheNameSentWhenNoneWasTyped) {
    Answer a = Submit({}, {{"name", "Eve"}});
    ASSERT_EQ(a.status, 201) << a.body;
    EXPECT_EQ(a.body["name"], "Eve");
    EXPECT_EQ(a.body["score"], 500);
    // A game that entered a table keeps the name typed for it.
    a = Submit({{"entered", true}, {"place", 3}, {"name", "Ace"}, {"score", 900}},
               {{"name", "Eve"}});
    ASSERT_EQ(a.status, 201) << a.body;
    EXPECT_EQ(a.body["name"], "Ace");
    EXPECT_EQ(a.body["rank"], 1);
    // No name at all is the name Enter alone types.
    EXPECT_EQ(Submit({}).body["name"], "");
    // A game that was not completed ranks nowhere.
    a = Submit({{"completed", false}});
    EXPECT_EQ(a.status, 422);
    EXPECT_NE(a.body.value("error", "").find("completed"), std::string::npos) << a.body;

    for (const char* bad : {"eve", "EVE", "Eve1", "Abcdefghi", "E e", "\xc3\x89ve", "<b>"}) {
        SCOPED_TRACE(bad);
        a = Submit({}, {{"name", bad}});
        EXPECT_EQ(a.status, 400);
        EXPECT_NE(a.body.value("error", "").find("name"), std::string::npos) << a.body;
    }
    EXPECT_EQ(store_->Table("one-screen", "", 10).size(), 3u);
}

TEST_P(DecideTest, ACopyOfAStoredGameIsThatRun) {
    const Answer first = Submit({{"fingerprint", "the-game"}}, {{"name", "Eve"}});
    ASSERT_EQ(first.status, 201) << first.body;
    // Other bytes (re-encoded, renamed, its name keys changed): the same game.
    const Answer copy = Submit({{"fingerprint", "the-game"}}, {{"name", "Mallory"}});
    EXPECT_EQ(copy.status, 200) << copy.body;
    EXPECT_EQ(copy.body["id"], first.body["id"]);
    EXPECT_EQ(copy.body["name"], "Eve");
    EXPECT_EQ(store_->Table("one-screen", "", 10).size(), 1u);
}

TEST_P(DecideTest, OnlyTheSessionRecordedIntoTheGameChecksItsPace) {
    const std::string mine = Session();
    const std::string other = Session();
    now_ += 60000;
    // The recording says which session it was played in, and how long the
    // game took from there: that span, not the whole recording's, is paced.
    const struct {
        const char* what;
        std::string sentWith;
        json recorded;
        const char* pace;
    } cases[] = {
        {"its own session", mine, {{"session", mine}, {"session_span_ms", 59000}}, "checked"},
        {"sent with another session",
         other,
         {{"session", mine}, {"session_span_ms", 59000}},
         "unchecked"},
        {"a session recorded after the game began",
         other,
         {{"session", other}, {"session_span_ms", 20000}},
         "unchecked"},
        {"recorded with no session", other, {{"session", ""}, {"session_span_ms", 0}}, "unchecked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Submit(c.recorded, {{"session", c.sentWith}});
        ASSERT_EQ(a.status, 201) << a.body;
        EXPECT_EQ(a.body["pace"], c.pace);
    }
    // The whole recording's span is far from the real time: only the
    // session's span made the first one checked.
    const std::string third = Session();
    now_ += 59000;
    EXPECT_EQ(Submit({{"session", third}, {"session_span_ms", 59000}, {"span_ms", 3600000}},
                     {{"session", third}})
                  .body["pace"],
              "checked");
}

TEST_P(DecideTest, TheRecordedSessionIsPacedWithinItsTolerance) {
    constexpr int64_t kSpan = 11000;
    const struct {
        const char* what;
        bool newSession;
        double paceOfTheClock;  // real time per second of the session's span
        int64_t afterMs;        // from the end of the game to its submission
        const char* pace;
    } cases[] = {
        {"at its pace", true, 1.0, 2000, "checked"},
        {"the same session again", false, 1.0, 2000, "unchecked"},
        {"on a clock at half speed", true, 2.0, 2000, "unchecked"},
        {"sent long after", true, 1.0, 600000, "unchecked"},
        {"a session given after the game", true, 0.0, 0, "unchecked"},
        {"just within the slack", true, 1.0, kPaceLateMs - 1000, "checked"},
        {"just past the slack", true, 1.0, kPaceLateMs + 1000, "unchecked"},
    };
    std::string current;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.newSession)
            current = Session();
        now_ += static_cast<int64_t>(static_cast<double>(kSpan) * c.paceOfTheClock) + c.afterMs;
        const Answer a =
            Submit({{"session", current}, {"session_span_ms", kSpan}}, {{"session", current}});
        ASSERT_EQ(a.status, 201) << a.body;
        EXPECT_EQ(a.body["pace"], c.pace);
    }
    // A session lasts its lifetime.
    current = Session();
    now_ += options_.sessionLifetimeMs + 1000;
    EXPECT_EQ(Submit({{"session", current}, {"session_span_ms", options_.sessionLifetimeMs}},
                     {{"session", current}})
                  .body["pace"],
              "unchecked");
}

TEST_P(DecideTest, ADayRanksOnlyGamesOfTheBoardsSeedOfThatDay) {
    const uint32_t yesterday = DailySeedNow();  // 2026-12-21, two hours before midnight
    EXPECT_NE(yesterday, DailySeed("2026-12-21"));
    const std::string before = Session();
    now_ = kMidnight + 60 * 1000;
    const uint32_t today = DailySeedNow();
    EXPECT_NE(today, yesterday);
    const std::string after = Session();
    // Another board on the same store gives the same seeds.
    {
        Board again(*store_, options_);
        HttpRequest r;
        r.method = "GET";
        r.path = "/api/daily";
        HttpResponse got;
        again.Handle(r, [&](HttpResponse response) { got = std::move(response); });
        EXPECT_EQ(json::parse(got.body)["seed"], today);
        EXPECT_EQ(json::parse(got.body)["day"], "2026-12-22");
    }

    const struct {
        const char* what;
        json daily;
        std::string session;
        int64_t atMs;
        json day;
        int dayRank;
    } cases[] = {
        {"today's seed", today, after, kMidnight + 10 * 60 * 1000, "2026-12-22", 1},
        {"today's seed, no session", today, "", kMidnight + 11 * 60 * 1000, "2026-12-22", 2},
        {"yesterday's, its session given before midnight", yesterday, before,
         kMidnight + 12 * 60 * 1000, "2026-12-21", 1},
        {"yesterday's, its session given after midnight", yesterday, after,
         kMidnight + 13 * 60 * 1000, nullptr, 0},
        {"yesterday's, no session", yesterday, "", kMidnight + 14 * 60 * 1000, nullptr, 0},
        {"yesterday's, past the grace", yesterday, before, kMidnight + kDailyGraceMs + 1000,
         nullptr, 0},
        {"the game's own practice seed", DailySeed("2026-12-22"), after, kMidnight + 15 * 60 * 1000,
         nullptr, 0},
        {"no daily game", nullptr, after, kMidnight + 16 * 60 * 1000, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        now_ = c.atMs;
        json change = {{"session", c.session}, {"session_span_ms", 1000}};
        if (!c.daily.is_null())
            change["daily_seed"] = c.daily;
        std::map<std::string, std::string> query;
        if (!c.session.empty())
            query["session"] = c.session;
        // Each game's span is too short for its session's pace, so no case
        // uses up its session for the next.
        const Answer a = Submit(change, query);
        ASSERT_EQ(a.status, 201) << a.body;
        EXPECT_EQ(a.body["pace"], "unchecked");
        EXPECT_EQ(a.body["day"], c.day);
        if (c.dayRank != 0)
            EXPECT_EQ(a.body["day_rank"], c.dayRank);
        else
            EXPECT_FALSE(a.body.contains("day_rank"));
    }
    EXPECT_EQ(store_->Table("one-screen", "2026-12-22", 10).size(), 2u);
    EXPECT_EQ(store_->Table("one-screen", "2026-12-21", 10).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DecideTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
