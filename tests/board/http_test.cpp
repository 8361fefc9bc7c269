// The board behind its HTTP server, through real sockets: a submission
// waiting for its playback, bodies over the limit, and the web page's files.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/board.h"
#include "board/client_address.h"
#include "board/http_server.h"
#include "board/static_files.h"
#include "tests/board/board_support.h"
#include "tests/support/game_copy.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::WriteBytes;

// Status 0 means that no response came. The headers are kept as one text, line after line, to be
// searched.
struct Reply {
    long status = 0;
    std::string body;
    std::string headers;
};

// Collects both body and headers. Returning less than was offered would make curl break off the
// transfer.
size_t Gather(char* data, size_t size, size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

// What a chunked upload sends: `left` bytes of 'x'.
size_t Feed(char* buffer, size_t size, size_t count, void* left) {
    // curl calls this until it returns 0, which ends the upload. The count lives in Fetch, so each
    // call carries on where the last one stopped.
    auto& n = *static_cast<size_t*>(left);
    const size_t k = std::min(n, size * count);
    std::memset(buffer, 'x', k);
    n -= k;
    return k;
}

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("board-http-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "web" / "sub");
        fs::create_directories(dir_ / "work");
        WriteBytes(dir_ / "web" / "index.html", "<p>page</p>");
        WriteBytes(dir_ / "web" / "plimbo.wasm", std::string("\0asm", 4));
        WriteBytes(dir_ / "web" / "plimbo.js", "plain");
        WriteBytes(dir_ / "web" / "plimbo.js.gz", "squeezed");
        WriteBytes(dir_ / "outside.txt", "secret");
        fs::create_symlink(dir_ / "outside.txt", dir_ / "web" / "link.txt");
        std::string why;
        store_ = board_test::FreshStore("sqlite", why);
        BoardOptions o = board_test::TestBoardOptions((dir_ / "work").string());
        o.webRoot = ResolveWebRoot((dir_ / "web").string());
        o.maxRecordingBytes = 64 * 1024;
        options_ = o;
        Restart(o, HttpServerOptions{});
    }

    // A new board and server on the same store, with these options.
    void Restart(const BoardOptions& o, HttpServerOptions h) {
        if (board_)
            board_->Stop();
        server_.reset();
        board_ = std::make_unique<Board>(*store_, o);
        board_->Start();
        h.port = 0;
        server_ = std::make_unique<HttpServer>(*board_, h);
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }

    // A connection of its own to the server, for what curl will not send.
    int Connect() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server_->Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        timeval limit{60, 0};  // a stuck server fails the test instead of hanging it
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }

    static void SendAll(int fd, const std::string& bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads until the text holds `until` or the server closes.
    static std::string ReadUntil(int fd, const std::string& until = "") {
        std::string got;
        char buffer[4096];
        while (until.empty() || got.find(until) == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // One whole exchange on a connection of its own: the status, or 0.
    long Raw(const std::string& request, std::string* reply = nullptr) {
        const int fd = Connect();
        SendAll(fd, request);
        shutdown(fd, SHUT_WR);
        const std::string got = ReadUntil(fd);
        close(fd);
        if (reply != nullptr)
            *reply = got;
        return got.rfind("HTTP/1.", 0) == 0 ? std::strtol(got.c_str() + 9, nullptr, 10) : 0;
    }

    void TearDown() override {
        // The board stops while the server still stands, and the server goes before the board it
        // refers to. The check covers a SetUp that ended early.
        if (board_)
            board_->Stop();
        server_.reset();
        board_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    Reply Fetch(const std::string& path, const std::string* post = nullptr,
                const std::vector<std::string>& headers = {}, size_t chunked = 0,
                const std::string& method = "") {
        CURL* c = curl_easy_init();
        Reply r;
        const std::string url = "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Gather);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Gather);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
        curl_slist* list = nullptr;
        for (const std::string& h : headers)
            list = curl_slist_append(list, h.c_str());
        size_t left = chunked;
        if (chunked > 0) {
            list = curl_slist_append(list, "Transfer-Encoding: chunked");
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, Feed);
            curl_easy_setopt(c, CURLOPT_READDATA, &left);
        } else if (post != nullptr) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
        }
        if (!method.empty())
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        curl_slist_free_all(list);
        curl_easy_cleanup(c);
        return r;
    }

    fs::path dir_;
    BoardOptions options_;
    std::unique_ptr<BoardStore> store_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpTest, ASubmissionIsAnsweredOnceItsPlaybackEnds) {
    const std::string& bytes = board_test::Record(board_test::kWinOneScreen, 41).bytes;
    // The connection stays open during the playback, and the one reply already carries the
    // verdict.
    const Reply r = Fetch("/api/runs", &bytes, {"Content-Type: application/octet-stream"});
    ASSERT_EQ(r.status, 201) << r.body;
    const auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["name"], "Ace");
    EXPECT_NE(r.headers.find("Content-Type: application/json"), std::string::npos);
    const Reply table = Fetch("/api/tables/one-screen");
    EXPECT_EQ(nlohmann::json::parse(table.body)["entries"][0]["id"], j["id"]);
    const Reply replay = Fetch("/api/runs/" + j["id"].get<std::string>() + "/replay");
    EXPECT_EQ(replay.body, bytes);
}

TEST_F(HttpTest, BodiesOverTheLimitAre413SaidOrNot) {
    const std::string big(65 * 1024, 'x');
    // The first can be refused from its Content-Length alone; the chunked one announces no size,
    // so the server has to count what arrives.
    EXPECT_EQ(Fetch("/api/runs", &big).status, 413);                     // with its Content-Length
    EXPECT_EQ(Fetch("/api/runs", nullptr, {}, big.size()).status, 413);  // chunked
    const std::string small(5000, 'x');
    // Far below the limit for recordings, so the limit depends on the path.
    EXPECT_EQ(Fetch("/api/sessions", &small).status, 413);  // sessions take no body
    // A null body makes this a GET, which sessions refuse; the empty string below makes it a POST
    // without a body, which opens one.
    EXPECT_EQ(Fetch("/api/sessions", nullptr).status, 405);
    const std::string none;
    EXPECT_EQ(Fetch("/api/sessions", &none).status, 201);
}

TEST_F(HttpTest, ThePageIsServedFromItsFolderOnly) {
    struct Case {
        const char* path;
        std::vector<std::string> headers;
        long status;
        std::string body;
        std::string header;  // a header line the reply must have
    };
    // The gzip version goes only to a client that accepts it: q=0 in Accept-Encoding means not
    // acceptable, and br names another coding. A folder without an index page is a 404, with or
    // without the slash. An empty header means there is none to look for.
    const std::vector<Case> cases = {
        {"/", {}, 200, "<p>page</p>", "Content-Type: text/html; charset=utf-8"},
        {"/plimbo.wasm", {}, 200, std::string("\0asm", 4), "Content-Type: application/wasm"},
        {"/plimbo.js", {}, 200, "plain", "Content-Type: text/javascript"},
        {"/plimbo.js",
         {"Accept-Encoding: gzip, deflate"},
         200,
         "squeezed",
         "Content-Encoding: gzip"},
        {"/plimbo.js", {"Accept-Encoding: gzip;q=0"}, 200, "plain", ""},
        {"/plimbo.js", {"Accept-Encoding: br"}, 200, "plain", ""},
        {"/link.txt", {}, 404, "", ""},
        {"/../outside.txt", {}, 404, "", ""},
        {"/sub/", {}, 404, "", ""},
        {"/sub", {}, 404, "", ""},
        {"/missing.js", {}, 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = Fetch(c.path, nullptr, c.headers);
        EXPECT_EQ(r.status, c.status);
        // The text of an error page is left open; only a served file is compared.
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body);
        }
        if (!c.header.empty()) {
            EXPECT_NE(r.headers.find(c.header), std::string::npos) << r.headers;
        }
        EXPECT_EQ(r.body.find("secret"), std::string::npos);
    }
    // The encoded file is sent only beside its plain one.
    fs::remove(dir_ / "web" / "plimbo.js");
    // The .gz is still in the folder and the client accepts it, but without the plain file there
    // is nothing to serve.
    EXPECT_EQ(Fetch("/plimbo.js", nullptr, {"Accept-Encoding: gzip"}).status, 404);
}

TEST_F(HttpTest, RequestsARefusedByTheirShapeAlone) {
    struct Case {
        const char* what;
        std::string request;
        long status;
    };
    const std::string host = "Host: board\r\n";
    const Case cases[] = {
        {"both lengths",
         "POST /api/sessions HTTP/1.1\r\n" + host +
             "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"no Host, 1.1", "GET /api/health HTTP/1.1\r\n\r\n", 400},
        {"no Host, 1.0", "GET /api/health HTTP/1.0\r\n\r\n", 400},
        {"a NUL in the path", "GET /index.html%00.png HTTP/1.1\r\n" + host + "\r\n", 404},
        {"a NUL, lower case", "GET /sub/%00 HTTP/1.1\r\n" + host + "\r\n", 404},
        {"the same, well formed",
         "GET /index.html HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(Raw(c.request, &reply), c.status) << c.what << "\n" << reply;
        if (c.status != 200) {
            EXPECT_EQ(reply.find("<p>page</p>"), std::string::npos) << c.what;
        }
    }
    // Where a body is never taken its size is not the fault: the method is.
    const std::string seven(7 * 1024, 'x');
    EXPECT_EQ(Fetch("/api/runs", &seven, {}, 0, "PUT").status, 405);
    EXPECT_EQ(Fetch("/index.html", &seven, {}, 0, "PUT").status, 405);
    const Reply sessions = Fetch("/api/sessions", &seven);
    EXPECT_EQ(sessions.status, 413);
    EXPECT_EQ(sessions.body.find("recording"), std::string::npos) << sessions.body;
    const std::string over(65 * 1024, 'x');
    EXPECT_NE(Fetch("/api/runs", &over).body.find("recording"), std::string::npos);
}

TEST_F(HttpTest, RefusalsAreReadByAClientStillSending) {
    // Sent whole before reading, as plain clients do: the refusal must come
    // after the body is taken in, not as a reset in the middle of it.
    const std::string big(9 << 20, 'x');  // more than the socket buffers hold
    std::string reply;
    EXPECT_EQ(Raw("POST /api/runs HTTP/1.1\r\nHost: b\r\nContent-Length: " +
                      std::to_string(big.size()) + "\r\n\r\n" + big,
                  &reply),
              413)
        << reply;
    // A client that waits for "100 Continue" is answered without sending.
    const int fd = Connect();
    SendAll(fd,
            "POST /api/runs HTTP/1.1\r\nHost: b\r\nContent-Length: 999999\r\n"
            "Expect: 100-continue\r\n\r\n");
    const std::string early = ReadUntil(fd, "\r\n\r\n");
    close(fd);
    EXPECT_EQ(early.rfind("HTTP/1.1 413", 0), 0u) << early;
}

TEST_F(HttpTest, ForwardedClientsAreCountedOnlyFromTrustedProxies) {
    BoardOptions o = options_;
    o.sessionsPerMinute = 2;
    const auto sessionFor = [&](const std::string& forwardedFor) {
        const std::string none;
        return Fetch("/api/sessions", &none, {"X-Forwarded-For: " + forwardedFor}).status;
    };
    struct Run {
        const char* trusted;  // "" none
        std::vector<std::pair<std::string, long>> steps;
    };
    const Run runs[] = {
        // From a proxy of ours each forwarded client has its own budget.
        {"127.0.0.1",
         {{"198.51.100.1", 201},
          {"198.51.100.1", 201},
          {"198.51.100.1", 429},
          {"198.51.100.2", 201},
          // A forged hop at the left changes nothing: the proxy's own is last.
          {"203.0.113.5, 198.51.100.1", 429},
          // IPv6 clients share a /64.
          {"2001:db8:1:2::1", 201},
          {"2001:db8:1:2::2", 201},
          {"2001:db8:1:2::3", 429},
          {"2001:db8:1:3::3", 201}}},
        // From anyone else the header is not read: one address, one budget.
        {"10.0.0.0/8", {{"198.51.100.1", 201}, {"198.51.100.2", 201}, {"198.51.100.3", 429}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.trusted);
        HttpServerOptions h;
        std::string error;
        ASSERT_TRUE(ParseAddressRanges(run.trusted, h.trustedProxies, error)) << error;
        Restart(o, h);
        for (const auto& [client, status] : run.steps)
            EXPECT_EQ(sessionFor(client), status) << client;
    }
}

TEST_F(HttpTest, OneClientHoldsABoundedShareOfTheServer) {
    HttpServerOptions h;
    h.perAddressLimit = 2;
    std::string error;
    ASSERT_TRUE(ParseAddressRanges("127.0.0.1", h.trustedProxies, error));
    Restart(options_, h);
    // A request is in hand from its head to its answer; "100 Continue" says
    // the server has it.
    const auto hold = [&](const std::string& client) {
        const int fd = Connect();
        SendAll(fd, "POST /api/sessions HTTP/1.1\r\nHost: b\r\nX-Forwarded-For: " + client +
                        "\r\nContent-Length: 1\r\nExpect: 100-continue\r\n\r\n");
        return std::make_pair(fd, ReadUntil(fd, "\r\n\r\n"));
    };
    const auto [a1, r1] = hold("198.51.100.1");
    const auto [a2, r2] = hold("198.51.100.1");
    EXPECT_EQ(r1.rfind("HTTP/1.1 100", 0), 0u) << r1;
    EXPECT_EQ(r2.rfind("HTTP/1.1 100", 0), 0u) << r2;
    const auto [a3, r3] = hold("198.51.100.1");
    EXPECT_EQ(r3.rfind("HTTP/1.1 429", 0), 0u) << r3;
    EXPECT_NE(r3.find("Retry-After: 1"), std::string::npos) << r3;
    const auto [b1, s1] = hold("198.51.100.2");
    EXPECT_EQ(s1.rfind("HTTP/1.1 100", 0), 0u) << s1;
    for (const int fd : {a1, a2, a3, b1})
        close(fd);

    // Not through a proxy: connections themselves are counted, so idle
    // ones cannot shut others out either.
    h.trustedProxies.clear();
    Restart(options_, h);
    const auto [d1, t1] = hold("x");
    const auto [d2, t2] = hold("x");
    EXPECT_EQ(t1.rfind("HTTP/1.1 100", 0), 0u) << t1;
    EXPECT_EQ(t2.rfind("HTTP/1.1 100", 0), 0u) << t2;
    const int d3 = Connect();
    SendAll(d3, "GET /api/health HTTP/1.1\r\nHost: b\r\n\r\n");
    EXPECT_EQ(ReadUntil(d3).find("HTTP/1.1 200"), std::string::npos);  // closed unanswered
    for (const int fd : {d1, d2, d3})
        close(fd);
}

TEST_F(HttpTest, AHeadSentSlowlyIsCutOffAtItsDeadline) {
    HttpServerOptions h;
    h.headTimeoutSeconds = 1;
    h.timeoutSeconds = 60;
    Restart(options_, h);
    const int fd = Connect();
    SendAll(fd, "GET /api/health HTTP/1.1\r\nHost: b\r\n");
    // A header line a beat, each well inside the idle timeout, for far longer
    // than the head's deadline: the server must close before the drip ends.
    bool closed = false;
    for (int beat = 0; beat < 150 && !closed; ++beat) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) == 1) {
            char c;
            closed = recv(fd, &c, 1, 0) <= 0;
        } else if (send(fd, "X-Drip: 1\r\n", 11, MSG_NOSIGNAL) != 11) {
            closed = true;
        }
    }
    close(fd);
    EXPECT_TRUE(closed);
    // A head sent at once is served as ever.
    EXPECT_EQ(Raw("GET /api/health HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n"), 200);
}

}  // namespace

TEST_F(HttpTest, AClientThatHangsUpWhileItsRunWaitsTakesItsJobWithItUnlessAnotherWaits) {
    BoardOptions o = options_;
    o.workers = 0;  // the job stays queued for as long as it is waited for
    Restart(o, HttpServerOptions{});
    // Waits (a minute at most) for the submissions waiting and the jobs queued.
    const auto reaches = [&](int waiting, int64_t queued) {
        const std::string gauge = "\nplimbo_board_waiting_submissions " + std::to_string(waiting);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Fetch("/metrics").body.find(gauge + "\n") == std::string::npos ||
               store_->QueueDepth() != queued) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    const std::string& bytes = board_test::Record(board_test::kWinOneScreen, 45).bytes;
    const std::string post = "POST /api/runs HTTP/1.1\r\nHost: board\r\nContent-Length: " +
                             std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
    const int first = Connect();
    const int second = Connect();
    SendAll(first, post);
    SendAll(second, post);  // the same bytes: the same job
    ASSERT_TRUE(reaches(2, 1));
    close(first);
    EXPECT_TRUE(reaches(1, 1));
    close(second);
    EXPECT_TRUE(reaches(0, 0));
}
