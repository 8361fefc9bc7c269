// Many submissions at once through the HTTP server, each with its session:
// the server then holds many descriptors (connections, the store's), and
// every playback must still start and verify.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/http_server.h"
#include "tests/board/board_support.h"

namespace {

namespace fs = std::filesystem;

// A libcurl write callback: a body may come in several pieces, so each is appended. Returning any
// count but the one handed in would make libcurl fail the transfer.
size_t Gather(char* data, size_t size, size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

class VerifierLoadTest : public ::testing::TestWithParam<std::string> {
  protected:
    // A failure or skip here returns before the board and server exist; the test body is then not
    // run, but TearDown() still is.
    void SetUp() override {
        std::string why;
        store_ = board_test::FreshStore(GetParam(), why);
        if (!store_) {
            // Under CI a store that cannot be had fails the test, so a missing database does not
            // pass unnoticed as a skip.
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        work_ = fs::temp_directory_path() / ("board-load-" + std::to_string(getpid()));
        BoardOptions o = board_test::TestBoardOptions(work_.string());
        o.submissionsPerMinute = 0;
        o.sessionsPerMinute = 0;
        // One client sends them all: its share of the queue and of the
        // playbacks' CPU is the whole board here.
        o.jobLimits = {1000, 1000, int64_t{1} << 40};
        // One writer on SQLite; on PostgreSQL several, each with a connection.
        o.workers = GetParam() == "sqlite" ? 1 : 8;
        board_ = std::make_unique<Board>(*store_, o);
        board_->Start();
        HttpServerOptions h;
        h.port = 0;
        h.perAddressLimit = 0;  // every submitter is 127.0.0.1
        // Longer than the 280 s each submitting client allows itself, so a stuck run ends at the
        // client first.
        h.timeoutSeconds = 300;
        server_ = std::make_unique<HttpServer>(*board_, h);
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }

    // The server was built on a reference to the board, and the board on one to the store, so they
    // go in that order: server, board, and the store last with the fixture. The board is null
    // after a skipped SetUp().
    void TearDown() override {
        if (board_)
            board_->Stop();
        server_.reset();
        board_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    }

    std::unique_ptr<BoardStore> store_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<HttpServer> server_;
    fs::path work_;
};

// One run and its outcome. The recording is borrowed, not owned, and a status still 0 at the end
// means no HTTP answer came.
struct Submission {
    const std::string* bytes = nullptr;
    std::string url;
    std::string answer;
    long status = 0;
};

TEST_P(VerifierLoadTest, EveryValidRunIsTakenWith64AtOnce) {
    constexpr int kRuns = 120;
    constexpr int kAtOnce = 64;
    // Sized once and never grown: libcurl keeps pointers to these elements and their answers while
    // transfers run.
    std::vector<Submission> runs(kRuns);
    for (int k = 0; k < kRuns; ++k) {
        const board_test::Recorded& r =
            board_test::Record(board_test::kWinOneScreen, 5000 + static_cast<uint32_t>(k));
        ASSERT_FALSE(r.bytes.empty());
        // Kept past this pass, so the recording must stay in place while later ones are made.
        runs[k].bytes = &r.bytes;
    }
    // A session each, as the game asks for one when play starts.
    CURL* ask = curl_easy_init();
    for (Submission& s : runs) {
        std::string body;
        curl_easy_setopt(ask, CURLOPT_URL, Url("/api/sessions").c_str());
        // An empty body still makes the request a POST.
        curl_easy_setopt(ask, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(ask, CURLOPT_WRITEFUNCTION, Gather);
        curl_easy_setopt(ask, CURLOPT_WRITEDATA, &body);
        ASSERT_EQ(curl_easy_perform(ask), CURLE_OK);
        // With exceptions off, a body that is not JSON gives a discarded value, which fails the
        // is_object() check below and is printed.
        const auto j = nlohmann::json::parse(body, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("token")) << body;
        s.url = Url("/api/runs?session=" + j["token"].get<std::string>());
    }
    curl_easy_cleanup(ask);

    // kAtOnce in flight, the next started as each is answered.
    CURLM* multi = curl_multi_init();
    int started = 0, running = 0, inFlight = 0;
    auto start = [&](int k) {
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, runs[k].url.c_str());
        // libcurl does not copy this body, so the recording must outlive the transfer. The size is
        // given apart because a binary recording may hold zero bytes, where a string length would
        // stop.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, runs[k].bytes->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(runs[k].bytes->size()));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Gather);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &runs[k].answer);
        // Lets the completion loop find the submission from the finished handle.
        curl_easy_setopt(c, CURLOPT_PRIVATE, &runs[k]);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 280L);
        curl_multi_add_handle(multi, c);
        ++inFlight;
    };
    // Runs 0 to 63 start here; the other 56 start one by one as answers arrive.
    while (started < kAtOnce)
        start(started++);
    do {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            Submission* s = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &s);
            curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &s->status);
            curl_multi_remove_handle(multi, m->easy_handle);
            curl_easy_cleanup(m->easy_handle);
            --inFlight;
            // Each finished run is replaced at once, so 64 stay in flight until run 119 has
            // started; then the count drains to 0 and ends the outer loop.
            if (started < kRuns)
                start(started++);
        }
        // Sleeps until a socket is ready or a second has passed, rather than spinning.
        if (inFlight > 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (inFlight > 0);
    curl_multi_cleanup(multi);

    int accepted = 0;
    for (const Submission& s : runs) {
        // A mismatch does not stop the loop, so every refused run shows its answer.
        EXPECT_EQ(s.status, 201) << s.answer;
        accepted += s.status == 201 ? 1 : 0;
    }
    EXPECT_EQ(accepted, kRuns);
}

// The value picks both the store and the number of workers, and also ends the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, VerifierLoadTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
