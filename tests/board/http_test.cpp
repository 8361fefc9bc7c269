// The board behind its HTTP server, through real sockets: a submission
// waiting for its playback, bodies over the limit, and the web page's files.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "board/board.h"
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

// A board with a real game behind it and a server on a local port, with a small web folder, all
// made anew for each test.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("board-http-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "web" / "sub");
        fs::create_directories(dir_ / "work");
        WriteBytes(dir_ / "web" / "index.html", "<p>page</p>");
        // The explicit length is needed because the text starts with a zero byte.
        WriteBytes(dir_ / "web" / "plimbo.wasm", std::string("\0asm", 4));
        WriteBytes(dir_ / "web" / "plimbo.js", "plain");
        // The two versions differ in content and the second is not real gzip, so the body alone
        // tells which file was sent. Fetch does not ask curl to decode, so it arrives as it is.
        WriteBytes(dir_ / "web" / "plimbo.js.gz", "squeezed");
        WriteBytes(dir_ / "outside.txt", "secret");
        // A link inside the web folder to a file beside it: the server must not follow it.
        fs::create_symlink(dir_ / "outside.txt", dir_ / "web" / "link.txt");
        std::string why;
        store_ = board_test::FreshStore("sqlite", why);
        BoardOptions o;
        o.verifier.program = board_test::TestGame();
        o.verifier.gameDir = board_test::GameFolder();
        o.verifier.workDir = (dir_ / "work").string();
        o.verifier.environment = {board_test::kFloorEnvironment};
#if defined(__SANITIZE_ADDRESS__)
        o.verifier.memoryBytes = 0;
#endif
        o.acceptedVersion = ProgramVersion(board_test::TestGame());
        o.webRoot = ResolveWebRoot((dir_ / "web").string());
        // 65536 bytes; the test of the limit sends 66560.
        o.maxRecordingBytes = 64 * 1024;
        board_ = std::make_unique<Board>(*store_, o);
        board_->Start();
        HttpServerOptions h;
        // The system picks a free port, and Port() tells which.
        h.port = 0;
        server_ = std::make_unique<HttpServer>(*board_, h);
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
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

    // A GET by default, a POST of the given body, or, when chunked is not 0, a POST of that many
    // bytes with no length announced; chunked wins over post.
    Reply Fetch(const std::string& path, const std::string* post = nullptr,
                const std::vector<std::string>& headers = {}, size_t chunked = 0) {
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
            // The upload counts left down while curl_easy_perform runs, so it must live until
            // then.
            curl_easy_setopt(c, CURLOPT_READDATA, &left);
        } else if (post != nullptr) {
            // curl keeps the pointer without a copy, so the body must outlive the transfer. The
            // size is given because a recording may hold zero bytes; a size of 0 still makes a
            // POST.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        // The result is not checked here: without a response the status stays 0, which no test
        // expects.
        curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        // Only after the transfer, as curl uses the list without copying it.
        curl_slist_free_all(list);
        curl_easy_cleanup(c);
        return r;
    }

    fs::path dir_;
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

}  // namespace
