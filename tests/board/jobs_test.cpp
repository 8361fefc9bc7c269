// The board's queue of playbacks against both stores: its bounds, one job
// per recording, waiters that give up, verdicts kept, each client's CPU;
// servers of one PostgreSQL database waking each other; health and
// metrics; and what is refused before anything is queued.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/recording_check.h"
#include "tests/board/board_support.h"

namespace {

using board_test::Record;
using nlohmann::json;
namespace fs = std::filesystem;

// Tests that move the board's clock count from this fixed instant, so their outcome does not
// depend on the hour they run at.
constexpr int64_t kStart = 1797811200000 + 8 * 3600 * 1000;  // 2026-12-21 08:00 UTC

// An answer still to come.
struct Pending {
    // Shared with the callback given to the board, so an answer that comes after this Pending is
    // gone still has a promise to fill.
    std::shared_ptr<std::promise<HttpResponse>> promise =
        std::make_shared<std::promise<HttpResponse>>();
    // Must stay declared after `promise`, which its initialiser reads. A shared future lets copies
    // of one Pending wait for the same answer, and lets Get be called again after the first time.
    std::shared_future<HttpResponse> future = promise->get_future().share();

    // A wait of zero only looks and never blocks, so a test can show that a submission is still
    // queued.
    bool Answered() const {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Waits for it (a playback takes its time); status 0 when none came.
    HttpResponse Get() const {
        // The bound turns a lost answer into a failed test instead of a hung run.
        if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return HttpResponse{0, "", "", {}, -1, 0};
        }
        return future.get();
    }
};

// The first header of exactly this name, case included; an absent one gives "", the same as one
// with an empty value.
std::string Header(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name)
            return v;
    }
    return "";
}

// Each test runs once per store named in the parameter. The board is made late, by the first call
// that needs it, so a test can first change `options_`; tests talk to it through Handle directly,
// with no sockets.
class Jobs : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        store_ = board_test::FreshStore(GetParam(), why);
        if (!store_) {
            // Under CI a store that cannot be opened fails the test, so a missing database server
            // cannot pass unnoticed there; elsewhere the test is skipped.
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        // The process id keeps test processes running side by side out of each other's folders.
        work_ = fs::temp_directory_path() / ("board-jobs-" + std::to_string(getpid()));
        options_ = board_test::TestBoardOptions(work_.string());
        // The board reads its time here, so a test passes a minute by adding to `now_`. The lambda
        // holds `this`: the board must not outlive the fixture's members.
        options_.nowMs = [this] { return now_.load(); };
        options_.submissionsPerMinute = 0;
    }

    void TearDown() override {
        // Must go first: `now_` and `options_` are declared after `board_` and would be destroyed
        // before it, while the board's clock still reads `now_`.
        board_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // Send, Submit and Metric all come through here, so options are to be set before the first of
    // them.
    Board& TheBoard() {
        if (!board_) {
            board_ = std::make_unique<Board>(*store_, options_);
            board_->Start();
        }
        return *board_;
    }

    // Returns at once, whether or not the answer has come. `exchange` is the number by which
    // GiveUp later finds this request; the client address is what the per-client limits count by.
    Pending Send(const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& client = "192.0.2.1", uint64_t exchange = 0) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.clientAddress = client;
        r.exchange = exchange;
        Pending p;
        // The callback captures the promise and not `p`, which is local. A promise takes one
        // value, so a second answer to the same request would throw.
        TheBoard().Handle(r, [promise = p.promise](HttpResponse a) { promise->set_value(a); });
        return p;
    }

    Pending Submit(const std::string& bytes, const std::string& client = "192.0.2.1",
                   uint64_t exchange = 0) {
        return Send("POST", "/api/runs", bytes, client, exchange);
    }

    // The figure of one sample of /metrics, -1 when it is not there.
    double Metric(const std::string& sample) {
        const std::string text = Send("GET", "/metrics").Get().body;
        // The newline before and the space after make the whole sample match, labels included: a
        // longer name that merely starts or ends with the same text is not taken for it.
        const size_t at = text.find("\n" + sample + " ");
        if (at == std::string::npos)
            return -1;
        // Skips the newline, the sample and the space: for plimbo_board_queue_depth, 24
        // characters, the figure starts 26 past `at`. The conversion stops by itself at the end of
        // the line.
        return std::stod(text.substr(at + sample.size() + 2));
    }

    // Declared before the board, which works on a reference to it.
    std::unique_ptr<BoardStore> store_;
    std::unique_ptr<Board> board_;
    BoardOptions options_;
    std::atomic<int64_t> now_{kStart};
    fs::path work_;
};

// With no worker, every job stays queued: what the queue holds is what
// the submissions left in it.
TEST_P(Jobs, OneJobPerRecordingAndAWaiterThatGivesUpTakesItsJobAlone) {
    options_.workers = 0;
    const std::string& a = Record(board_test::kWinOneScreen, 41).bytes;
    const std::string& b = Record(board_test::kWinOneScreen, 42).bytes;
    // The last argument numbers the exchange, and GiveUp goes by that number alone: the first and
    // third submissions share a client address yet are given up separately.
    Pending first = Submit(a, "192.0.2.1", 1);
    Pending again = Submit(a, "192.0.2.2", 2);  // the same bytes, another client
    Pending other = Submit(b, "192.0.2.1", 3);
    // Three submissions but two different recordings, so two jobs.
    EXPECT_EQ(store_->QueueDepth(), 2);

    TheBoard().GiveUp(1);  // another still waits for the same bytes
    EXPECT_EQ(first.Get().status, 499);
    EXPECT_EQ(store_->QueueDepth(), 2);
    // Now nobody waits for the first recording, so its job leaves the queue and only the second
    // recording's remains.
    TheBoard().GiveUp(2);
    EXPECT_EQ(again.Get().status, 499);
    EXPECT_EQ(store_->QueueDepth(), 1);
    TheBoard().GiveUp(3);
    EXPECT_EQ(other.Get().status, 499);
    EXPECT_EQ(store_->QueueDepth(), 0);
    TheBoard().GiveUp(3);  // twice, or for an exchange the board never had: nothing
    TheBoard().GiveUp(99);
    // All three have been answered by now, so this comes down to the queue still being empty after
    // the two idle calls.
    EXPECT_FALSE(again.Answered() && first.Answered() && other.Answered() &&
                 store_->QueueDepth() != 0);
}

TEST_P(Jobs, PastItsBoundsTheQueueIs503WithRetryAfterButTheSameBytesStillJoin) {
    options_.workers = 0;
    // Room for three jobs in all and two for one client: small enough for a few submissions to
    // reach each bound by itself.
    options_.jobLimits.queued = 3;
    options_.jobLimits.perClient = 2;
    std::vector<Pending> waiting;
    for (uint32_t seed : {51u, 52u})
        waiting.push_back(Submit(Record(board_test::kWinOneScreen, seed).bytes, "192.0.2.1"));
    struct Case {
        const char* what;
        uint32_t seed;
        const char* client;
        int status;  // 0: queued, waiting
    };
    // Order matters, as each case builds on the queue left by those before. It starts with seeds
    // 51 and 52, both of the first client, whose share of 2 is then full. Seed 54 brings the total
    // to 3 and fills the queue. Joining a queued job adds none, so it passes either bound.
    const std::vector<Case> cases = {
        {"the client's share is full", 53, "192.0.2.1", 503},
        {"the same bytes join their job", 51, "192.0.2.1", 0},
        {"another client still has room", 54, "192.0.2.2", 0},
        {"the whole queue is full", 55, "192.0.2.3", 503},
        {"even full, the same bytes join", 54, "192.0.2.3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pending p = Submit(Record(board_test::kWinOneScreen, c.seed).bytes, c.client);
        if (c.status == 0) {
            EXPECT_FALSE(p.Answered());
            // The copy shares the promise, so the answer given at Stop is seen through it.
            waiting.push_back(p);
            continue;
        }
        const HttpResponse r = p.Get();
        EXPECT_EQ(r.status, c.status) << r.body;
        // The leading "0" makes a missing header read as 0, which fails the comparison, where
        // converting an empty text would throw. A real "30" becomes "030", still thirty in base
        // ten.
        EXPECT_GE(std::stoi("0" + Header(r, "Retry-After")), 1) << r.body;
    }
    // Seeds 51, 52 and 54; the two refused left nothing behind.
    EXPECT_EQ(store_->QueueDepth(), 3);
    // Each refusal is counted under the bound that caused it: seed 53 under the client's share,
    // seed 55 under the whole queue.
    EXPECT_EQ(Metric("plimbo_board_rate_limited_total{limit=\"client-queue\"}"), 1);
    EXPECT_EQ(Metric("plimbo_board_rate_limited_total{limit=\"queue\"}"), 1);
    // Stopping answers everyone still waiting, with the advice to come back.
    board_->Stop();
    // Five waiters on three jobs: those that joined a job must be answered as well as those that
    // queued it.
    for (const Pending& p : waiting) {
        const HttpResponse r = p.Get();
        EXPECT_EQ(r.status, 503);
        EXPECT_FALSE(Header(r, "Retry-After").empty());
    }
    // A request that comes to its end once the board has stopped is told
    // the same at once, not left for a drain that waits on it.
    const HttpResponse late = Submit(Record(board_test::kWinOneScreen, 56).bytes).Get();
    EXPECT_EQ(late.status, 503) << late.body;
    EXPECT_FALSE(Header(late, "Retry-After").empty());
    EXPECT_EQ(store_->QueueDepth(), 0);
}

TEST_P(Jobs, AWaiterPastItsDeadlineIsToldToComeBackAndItsJobGoes) {
    options_.workers = 0;
    // The deadline is reached as soon as the wait begins, and with no worker no verdict can come
    // before it.
    options_.answerWaitMs = 0;
    const HttpResponse r = Submit(Record(board_test::kWinOneScreen, 61).bytes).Get();
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_FALSE(Header(r, "Retry-After").empty());
    EXPECT_EQ(store_->QueueDepth(), 0);
}

TEST_P(Jobs, ARefusedRecordingSentAgainIsAnsweredWithoutAnotherPlayback) {
    // Played on another level: a whole playback to find that it diverges.
    const std::string& diverges = Record(board_test::kWinOneScreen, 62, false).bytes;
    const HttpResponse first = Submit(diverges).Get();
    ASSERT_EQ(first.status, 422) << first.body;
    // Another client this time: the kept verdict belongs to the bytes, not to who sent them.
    const HttpResponse again = Submit(diverges, "192.0.2.9").Get();
    EXPECT_EQ(again.status, 422);
    EXPECT_EQ(again.body, first.body);
    // Still one playback after two answers, which shows that the second came from the kept
    // verdict.
    EXPECT_EQ(Metric("plimbo_board_verification_seconds_count"), 1);
    // Kept for a while, then forgotten.
    store_->SweepJobs(now_ + 1);
    // The test's clock stands still, so a sweep one millisecond past it covers the verdict just
    // kept. The same bytes must then be played again, which takes the count to 2.
    EXPECT_EQ(Submit(diverges).Get().status, 422);
    EXPECT_EQ(Metric("plimbo_board_verification_seconds_count"), 2);
}

TEST_P(Jobs, AClientThatSpentItsPlaybackCpuWaitsForTheMinuteToPass) {
    options_.jobLimits.cpuMsPerMinute = 1;  // one playback of any length spends it
    // Let in because nothing is spent yet: what a playback costs is known only once it has run, so
    // the budget stops the next submission and not this one.
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 71).bytes).Get().status, 201);
    const HttpResponse spent = Submit(Record(board_test::kWinOneScreen, 72).bytes).Get();
    EXPECT_EQ(spent.status, 503) << spent.body;
    const int retry = std::stoi("0" + Header(spent, "Retry-After"));
    EXPECT_GE(retry, 1);
    // The budget is for a minute, so the advice to wait can never need to be longer than that.
    EXPECT_LE(retry, 60);
    EXPECT_EQ(Metric("plimbo_board_rate_limited_total{limit=\"cpu\"}"), 1);
    // Another client has its own budget; the first has it again a minute later.
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 72).bytes, "192.0.2.7").Get().status, 201);
    // One millisecond past the full minute, so the first playback no longer counts against the
    // client.
    now_ += 60001;
    EXPECT_EQ(Submit(Record(board_test::kWinOneScreen, 73).bytes).Get().status, 201);
}

TEST_P(Jobs, HealthAndMetricsSayWhatTheBoardIsDoing) {
    const HttpResponse health = Send("GET", "/api/health").Get();
    EXPECT_EQ(health.status, 200) << health.body;
    const json h = json::parse(health.body);
    EXPECT_EQ(h["database"], GetParam());
    EXPECT_EQ(h["sandbox"], SandboxReport());
    EXPECT_EQ(h["sandbox_complete"], SandboxComplete());

    ASSERT_EQ(Submit(Record(board_test::kWinOneScreen, 81).bytes).Get().status, 201);
    // Refused before the queue, so it counts as a submission but not as a verification; the
    // figures below rely on that.
    EXPECT_EQ(Submit("not a recording").Get().status, 400);
    EXPECT_EQ(Send("GET", "/api/tables/classic").Get().status, 200);
    const HttpResponse m = Send("GET", "/metrics").Get();
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(m.contentType.rfind("text/plain; version=0.0.4", 0), 0u);
    // Every sample line of the exposition format: a name, labels, a number.
    size_t samples = 0;
    for (size_t at = 0, end; at < m.body.size(); at = end + 1) {
        end = m.body.find('\n', at);
        const std::string line = m.body.substr(at, end - at);
        if (line.empty() || line[0] == '#')
            continue;
        ++samples;
        // The last space parts the value from the rest, as a label's own text may hold spaces.
        const size_t space = line.rfind(' ');
        const size_t brace = line.find('{');
        // With no labels `brace` is npos, the largest value, so the name ends at the space; with
        // labels it ends at the brace. `a_total{limit="cpu"} 1` and `a_total 1` both give
        // `a_total`.
        const std::string name = line.substr(0, std::min(space, brace));
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << line;
        if (brace < space) {
            EXPECT_EQ(line[space - 1], '}') << line;
            EXPECT_NE(line.find("=\"", brace), std::string::npos) << line;
        }
        const std::string value = line.substr(space + 1);
        char* rest = nullptr;
        std::strtod(value.c_str(), &rest);
        // The number must use up the whole text: `1x` would leave `x` unread and fail.
        EXPECT_TRUE(value == "+Inf" || (!value.empty() && *rest == '\0')) << line;
    }
    // Without this an empty body would pass the loop above unchecked.
    EXPECT_GT(samples, 10u);
    EXPECT_EQ(Metric("plimbo_board_submissions_total{status=\"201\"}"), 1);
    EXPECT_EQ(Metric("plimbo_board_submissions_total{status=\"400\"}"), 1);
    EXPECT_EQ(Metric("plimbo_board_verification_seconds_count"), 1);
    // The +Inf bucket holds every observation, so it must agree with the count.
    EXPECT_EQ(Metric("plimbo_board_verification_seconds_bucket{le=\"+Inf\"}"), 1);
    EXPECT_EQ(Metric("plimbo_board_queue_depth"), 0);
    EXPECT_EQ(Metric("plimbo_board_table_reads_total"), 1);
    EXPECT_EQ(Metric("plimbo_board_database_errors_total"), 0);
}

// The parameter becomes the end of the test's name, so a failure tells which store it was.
INSTANTIATE_TEST_SUITE_P(Stores, Jobs, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Runs SQL on the test cluster's own database "postgres", beside conninfo's.
void Admin(const std::string& conninfo, const std::string& sql) {
    // Cuts the text at its last " dbname=", so that must be the final setting. The commands run
    // from another database because PostgreSQL will not close a database to connections from
    // within it.
    const std::string base = conninfo.substr(0, conninfo.rfind(" dbname="));
    PGconn* c = PQconnectdb((base + " dbname=postgres").c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    // ALTER DATABASE ends as a command and SELECT as a set of rows; both count as success.
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
}

// Has no board of its own: these tests make their own stores and boards, two of each where servers
// must meet in one database.
class Postgres : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        conninfo_ = board_test::FreshPostgresDatabase(why);
        if (conninfo_.empty()) {
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        // Eight is the length of " dbname=", and the name runs to the end of the text. Admin's
        // commands need it by itself.
        name_ = conninfo_.substr(conninfo_.rfind(" dbname=") + 8);
        work_ = fs::temp_directory_path() / ("board-pg-jobs-" + std::to_string(getpid()));
        options_ = board_test::TestBoardOptions(work_.string());
        options_.submissionsPerMinute = 0;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // Sends and waits in one step, unlike Jobs::Send, so it suits only requests that will be
    // answered without further help from the test.
    static HttpResponse Ask(Board& board, const std::string& method, const std::string& path,
                            const std::string& body = "") {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.clientAddress = "192.0.2.1";
        Pending p;
        board.Handle(r, [promise = p.promise](HttpResponse a) { promise->set_value(a); });
        return p.Get();
    }

    std::string conninfo_, name_;
    BoardOptions options_;
    fs::path work_;
};

// Only a notification can wake the other server here: its fallback look
// is an hour away, so a missed one would leave the submission unanswered.
TEST_F(Postgres, AJobQueuedOnOneServerIsPlayedByAnotherThatHearsOfIt) {
    options_.fallbackLookMs = 3600 * 1000;
    // Two stores on one database stand for two server processes: they share its tables but no
    // memory. Both are declared before the boards, so they are destroyed after them.
    auto storeA = OpenStore(conninfo_);
    auto storeB = OpenStore(conninfo_);
    BoardOptions a = options_;
    a.workers = 0;  // queues, plays nothing
    Board queues(*storeA, a);
    Board plays(*storeB, options_);
    queues.Start();
    plays.Start();
    // The second is sent after the first is answered, so the playing server must hear a
    // notification again after having worked on one.
    for (uint32_t seed : {91u, 92u}) {
        const HttpResponse r =
            Ask(queues, "POST", "/api/runs", Record(board_test::kWinOneScreen, seed).bytes);
        EXPECT_EQ(r.status, 201) << r.body;
    }
    // Seen through the store that played nothing: the finished jobs are gone from the shared
    // table.
    EXPECT_EQ(storeA->QueueDepth(), 0);
}

TEST_F(Postgres, HealthIs503WhileTheDatabaseIsGoneAndRecoversByItself) {
    auto store = OpenStore(conninfo_);
    Board board(*store, options_);
    board.Start();
    EXPECT_EQ(Ask(board, "GET", "/api/health").status, 200);

    // New connections are barred before the old ones are ended. The other way round, the board
    // could connect again in between and the check would find the database well.
    Admin(conninfo_, "ALTER DATABASE " + name_ + " ALLOW_CONNECTIONS false");
    Admin(conninfo_,
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name_ + "'");
    const HttpResponse gone = Ask(board, "GET", "/api/health");
    EXPECT_EQ(gone.status, 503);
    EXPECT_NE(json::parse(gone.body).value("error", "").find("does not answer"), std::string::npos)
        << gone.body;
    EXPECT_FALSE(Header(gone, "Retry-After").empty());

    Admin(conninfo_, "ALTER DATABASE " + name_ + " ALLOW_CONNECTIONS true");
    EXPECT_EQ(Ask(board, "GET", "/api/health").status, 200);
    // The pool's broken connections are made again: runs are taken as before.
    HttpResponse r;
    // Several tries, since a submission may meet a connection that was ended above and fail before
    // a new one is made. The first 201 ends the loop.
    for (int attempt = 0; attempt < 10 && r.status != 201; ++attempt)
        r = Ask(board, "POST", "/api/runs", Record(board_test::kWinOneScreen, 93).bytes);
    EXPECT_EQ(r.status, 201) << r.body;
}

// Runs a query on the board's own database, returning the first value.
std::string Query(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::string value;
    PGresult* r = PQexec(c, sql.c_str());
    // A failed connection or query gives "", the same as no rows, so callers must check for it.
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        value = PQgetvalue(r, 0, 0);
    // The value was copied into the string above: the text from PQgetvalue belongs to the result
    // and goes with it.
    PQclear(r);
    PQfinish(c);
    return value;
}

TEST_F(Postgres, ADatabaseThatStopsAnsweringIs503WithinTheHealthTimeout) {
    options_.healthTimeoutMs = 300;
    auto store = OpenStore(conninfo_);
    Board board(*store, options_);
    // Also needed as preparation: it makes the health check's connection, and pg_stat_activity
    // goes on showing an idle connection's last query, by which it is found below.
    EXPECT_EQ(Ask(board, "GET", "/api/health").status, 200);
    // The health check's own connection, its backend stopped: the query
    // is sent and never answered, as with a database that hangs.
    const std::string pid =
        Query(conninfo_,
              "SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
              " AND query = 'SELECT 1' AND pid <> pg_backend_pid()");
    ASSERT_FALSE(pid.empty());
    // A stopped process keeps its socket open, so the board meets silence and not an error. The
    // server must run on this machine under a user this test may signal.
    ASSERT_EQ(kill(std::stoi(pid), SIGSTOP), 0);
    const HttpResponse hung = Ask(board, "GET", "/api/health");
    // Resumed before any expectation, so a failure below cannot leave the backend frozen.
    kill(std::stoi(pid), SIGCONT);
    EXPECT_EQ(hung.status, 503);
    EXPECT_NE(hung.body.find("no answer within the time allowed"), std::string::npos) << hung.body;
    EXPECT_EQ(Ask(board, "GET", "/api/health").status, 200);
}

// Pieces and recordings made by hand, for what the game never writes.
uint32_t Crc(const std::string& bytes) {
    // The common reflected CRC-32, a bit at a time: starts with all bits set and is inverted at
    // the end. The text "123456789" gives 0xCBF43926.
    uint32_t crc = 0xFFFFFFFFu;
    // Unsigned, or bytes from 0x80 up would be sign-extended and disturb the upper bits of the
    // sum.
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// Seven bits a byte, lowest first, with the top bit set while more follow. 1000 is 0x3E8: the low
// seven bits 0x68 become 0xE8, then 7 is left, so the bytes are E8 07. The loop tests at its end
// so that 0 still gives one byte.
std::string Varint(uint64_t n) {
    std::string out;
    do {
        const auto low = static_cast<char>(n & 0x7F);
        n >>= 7;
        out += static_cast<char>(low | (n != 0 ? 0x80 : 0));
    } while (n != 0);
    return out;
}

// Tag, payload length, payload, checksum. The checksum covers the tag and length too, so every
// hand-made piece is sound in form and is refused only for what its payload says.
std::string Piece(char tag, const std::string& payload) {
    std::string p = std::string(1, tag) + Varint(payload.size()) + payload;
    const uint32_t crc = Crc(p);
    // Lowest byte first: 0xCBF43926 is written 26 39 F4 CB.
    for (int k = 0; k < 4; ++k)
        p += static_cast<char>((crc >> (8 * k)) & 0xFF);
    return p;
}

TEST(RecordingCheck, WhatNeedsNoPlaybackIsRefusedBeforeTheQueue) {
    const std::string& good = Record(board_test::kWinOneScreen, 3).bytes;
    // Makes sure that the cuts and the flipped byte below fall inside the recording.
    ASSERT_GT(good.size(), 40u);
    const std::string version = ProgramVersion(board_test::TestGame());
    // The opening ten bytes; the last two hold the format version, low byte first, which one case
    // below replaces with 2.
    const std::string magic = good.substr(0, 10);
    // A header whose clock starts at 0, and a digest that counts no waits.
    const auto text = [](const std::string& t) { return Varint(t.size()) + t; };
    // The third number after "headless" counts data files. It is 0 here; the data file case sets
    // it to 1 and puts a file's name after it.
    const std::string fields = text(version) + Varint(3) + text("headless") + Varint(1798000000) +
                               Varint(0) + Varint(0) + text("") + '\0';
    const std::string header = Piece('H', fields);
    // Zero bytes are built with explicit lengths, since a plain literal would end at the first of
    // them.
    const std::string digest = Piece(
        'D', std::string(7, '\0') + std::string(1, '\0') + std::string(8, '\0') + Varint(0) + '\0');
    const std::string aWait = std::string("\x01\x01", 2) + Varint(1000);  // one wait, 1 ms
    std::string flipped = good;
    // One changed bit always changes a CRC-32, so the piece it falls in no longer fits its
    // checksum.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x20);
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string words;  // in the refusal
    };
    // The two day limits are crossed by one step each. A 1 ms wait repeated 86,400,000 times makes
    // 86,400,001 ms, just over a day. A wait of 0 repeated as often leaves the clock at 0 but
    // makes 86,400,001 waits, so the number of waits needs a bound of its own.
    const std::vector<Case> cases = {
        {"the game's own", good, 0, ""},
        {"no waits at all", magic + header + digest, 0, ""},
        {"an item of a newer game: its playback decides",
         magic + header + Piece('E', aWait + "\x7f" + std::string(50, '\x02')) + digest, 0, ""},
        {"a piece of a newer game", magic + header + Piece('S', "token") + digest, 0, ""},
        {"a data file outside data/",
         magic +
             Piece('H', text(version) + Varint(3) + text("x") + Varint(0) + Varint(0) + Varint(1) +
                            text("../scores.dat") + '\0' + text("") + '\0') +
             digest,
         400, "the header is damaged (a data file)"},
        {"not a recording", "PLIMBO?", 400, "not a recorded game"},
        {"another format version", good.substr(0, 8) + std::string("\x02\x00", 2) + good.substr(10),
         400, "format version 2"},
        {"cut short", good.substr(0, good.size() - 3), 400, "not verified: at byte "},
        {"without its digest", magic + header, 400, "the final digest is missing"},
        {"a damaged piece", flipped, 400, "checksum"},
        {"bytes after the digest", good + Piece('E', aWait), 400, "after the final digest"},
        {"a clock beyond a day",
         magic + header + Piece('E', aWait + "\x02" + Varint(24ull * 3600 * 1000)) + digest, 400,
         "no real session holds that"},
        {"more waits than a day holds",
         magic + header +
             Piece('E', std::string("\x01\x01\x00", 3) + "\x02" + Varint(24ull * 3600 * 1000)) +
             digest,
         400, "waits; no real session holds that"},
        {"a repeat before any wait", magic + header + Piece('E', "\x02\x05") + digest, 400,
         "a damaged repeat"},
        {"no header first", magic + Piece('E', aWait) + digest, 400, "no header"},
        {"a header cut inside", magic + Piece('H', fields.substr(0, 5)) + digest, 400,
         "the header is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingCheck r = CheckRecording(c.bytes, version);
        EXPECT_EQ(r.status, c.status) << r.words;
        // Empty words are found in any text, so for accepted recordings only the status is tested.
        EXPECT_NE(r.words.find(c.words), std::string::npos) << r.words;
    }
    const RecordingCheck other = CheckRecording(good, "0.0.1-other");
    // 422 and not 400: the recording is well formed, but made by a version this board does not
    // rank.
    EXPECT_EQ(other.status, 422);
    EXPECT_NE(other.words.find("this board ranks plimbo 0.0.1-other"), std::string::npos);
    EXPECT_EQ(CheckRecording(good, "").status, 0);
    // The seed given to Record, known here before any playback.
    EXPECT_EQ(CheckRecording(good, version).seed, 3u);
}

}  // namespace
