// The desktop's board client against a stub board on 127.0.0.1: what a game
// that enters a table sends (a recording that plays back to its score), what
// is kept when the board cannot be reached and sent at the next start, and
// --submit. The pieces (answers, addresses, the queue) are tested alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/board.h"
#include "port/board_client.h"
#include "tests/support/game_copy.h"

namespace {

namespace fs = std::filesystem;
using test_support::GameCopy;
using test_support::Outcome;
using test_support::ReadBytes;
using test_support::WriteBytes;

// --- A stub board ------------------------------------------------------------

struct Request {
    std::string target;  // "/api/runs?session=t1"
    std::string body;
};

// Answers every request with the status and body set for its path, and
// keeps what was asked. Plain sockets: a test's stand-in, one request a
// connection.
class StubBoard {
  public:
    StubBoard() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // a free port
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StubBoard() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Answer(int runsStatus, const std::string& runsBody) {
        std::lock_guard<std::mutex> lock(mutex_);
        runsStatus_ = runsStatus;
        runsBody_ = runsBody;
    }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<Request> Runs() {
        std::vector<Request> runs;
        for (const Request& r : Requests()) {
            if (r.target.rfind("/api/runs", 0) == 0)
                runs.push_back(r);
        }
        return runs;
    }

  private:
    void Serve() {
        for (;;) {
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string in;
            char buffer[65536];
            size_t headerEnd = std::string::npos;
            size_t length = 0;
            for (;;) {
                const ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                in.append(buffer, static_cast<size_t>(n));
                if (headerEnd == std::string::npos) {
                    headerEnd = in.find("\r\n\r\n");
                    if (headerEnd == std::string::npos)
                        continue;
                    const size_t at = in.find("Content-Length: ");
                    if (at != std::string::npos && at < headerEnd)
                        length = std::stoul(in.substr(at + 16));
                }
                if (in.size() >= headerEnd + 4 + length)
                    break;
            }
            Request r;
            const size_t space = in.find(' ');
            r.target = in.substr(space + 1, in.find(' ', space + 1) - space - 1);
            if (headerEnd != std::string::npos)
                r.body = in.substr(headerEnd + 4);
            int status = 201;
            std::string body = R"({"token": "t1", "expires": "2099-01-01T00:00:00Z"})";
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (r.target.rfind("/api/runs", 0) == 0) {
                    status = runsStatus_;
                    body = runsBody_;
                }
                requests_.push_back(r);
            }
            const std::string out = "HTTP/1.1 " + std::to_string(status) +
                                    " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                    body;
            [[maybe_unused]] const ssize_t sent = write(c, out.data(), out.size());
            close(c);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int runsStatus_ = 201;
    std::string runsBody_;
    std::vector<Request> requests_;
};

const std::string kAccepted = R"({"id": "r1", "mode": "one-screen", "score": 765, "name": "Al",
    "day": null, "rank": 12, "pace": "checked"})";
// A name with a terminal's escape sequence in it.
const std::string kAcceptedEscape =
    R"({"id": "r1", "name": "\u001b[2JAl\u00e9", "rank": 12, "score": 765})";

// --- The game -------------------------------------------------------------------

Outcome Game(const GameCopy& folder, const std::string& arguments) {
    return test_support::RunGameIn(folder, arguments, PLIMBO_TEST_LEVEL_BINARY,
                                   "PLIMBO_TEST_LEVEL=floor");
}

// One Screen on the floor level to the goal, a name in the table, then quit.
const std::string kOneScreenWon =
    "wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 5000\ntap Space\nwait 4000\n"
    "tap Space\nwait 300\ntype Al\ntap Enter\nwait 300\ntap Space\nwait 300\ntap Esc\n"
    "wait 300\ntap Esc\nwait 300\n";

std::string Scores(bool low) {
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += low ? "Low     \r\n 1 \r\n" : "High    \r\n 99999 \r\n";
    return text;
}

std::vector<fs::path> Queued(const GameCopy& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "board-queue", ec))
        found.push_back(e.path());
    return found;
}

TEST(BoardClient, AGameThatEntersATableIsSentAsARecordingThatPlaysBackToIt) {
    StubBoard board;
    board.Answer(201, kAccepted);
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "data/scores.dat", Scores(true));
    const Outcome run =
        Game(folder, "--headless --seed 3 --script script.txt --board " + board.Url());
    ASSERT_EQ(run.status, 0) << run.errors;

    // A session as the recording starts and one for the game, then the run
    // with the first (the recording holds the program's whole session).
    const std::vector<Request> asked = board.Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].target, "/api/sessions");
    EXPECT_EQ(asked[1].target, "/api/sessions");
    EXPECT_EQ(asked[2].target, "/api/runs?session=t1");
    // What was sent is a whole recording of the game, which verifies.
    WriteBytes(folder / "sent.plimbo-replay", asked[2].body);
    const Outcome playback = Game(folder, "--headless --playback sent.plimbo-replay");
    EXPECT_EQ(playback.status, 0) << playback.out << playback.errors;
    EXPECT_EQ(playback.out, "verified: One Screen, score 765\n");
    // Sent: nothing stays queued.
    EXPECT_TRUE(Queued(folder).empty());
}

TEST(BoardClient, NothingIsSentForAGameOutsideTheTablesOrWithoutABoard) {
    StubBoard board;
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "data/scores.dat", Scores(false));
    ASSERT_EQ(Game(folder, "--headless --seed 3 --script script.txt --board " + board.Url()).status,
              0);
    EXPECT_TRUE(board.Runs().empty());

    WriteBytes(folder / "data/scores.dat", Scores(true));
    ASSERT_EQ(Game(folder, "--headless --seed 3 --script script.txt").status, 0);
    EXPECT_TRUE(board.Runs().empty());
    EXPECT_FALSE(fs::exists(folder / "board-queue"));
}

TEST(BoardClient, ARunTheBoardCouldNotTakeIsKeptAndSentAtTheNextStart) {
    StubBoard board;
    board.Answer(503, R"({"error": "busy"})");
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "data/scores.dat", Scores(true));
    // Someone else's file in the folder is never touched.
    fs::create_directories(folder / "board-queue");
    WriteBytes(folder / "board-queue/notes.txt", "mine");
    ASSERT_EQ(Game(folder, "--headless --seed 3 --script script.txt --board " + board.Url()).status,
              0);
    std::vector<fs::path> queued = Queued(folder);
    ASSERT_EQ(queued.size(), 2u);
    const std::vector<Request> first = board.Runs();
    ASSERT_EQ(first.size(), 1u);

    // The next start sends it again (without a session: that one is old)
    // and, taken, it goes.
    board.Answer(201, kAccepted);
    WriteBytes(folder / "quit.txt", "wait 300\ntap Esc\nwait 300\n");
    ASSERT_EQ(Game(folder, "--headless --script quit.txt --board " + board.Url()).status, 0);
    const std::vector<Request> runs = board.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].target, "/api/runs");
    EXPECT_EQ(runs[1].body, first[0].body);
    queued = Queued(folder);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].filename(), "notes.txt");
}

TEST(BoardClient, SubmitSendsAKeptRecordingAndSaysWhatTheBoardAnswered) {
    StubBoard board;
    GameCopy folder;
    WriteBytes(folder / "run.plimbo-replay", "PLIMBOR\x1a recording bytes");
    struct Case {
        int status;
        std::string body;
        int exitStatus;
        std::string said;  // on standard output when taken, standard error when not
    };
    const Case cases[] = {
        {201, kAccepted, 0, "Board: #12\n"},
        {201, kAcceptedEscape, 0,
         "Board: "
         "#12\n{\"id\":\"r1\",\"name\":\"\\u001b[2JAl\\u00e9\",\"rank\":12,\"score\":765}\n"},
        {422, R"({"error": "diverged at wait 12 (0:01.000): score 5, recorded 6"})", 1,
         "run.plimbo-replay: Board: refused (diverged at wait 12 (0:01.000): score 5, recorded "
         "6)\n"},
    };
    for (const Case& c : cases) {
        board.Answer(c.status, c.body);
        const Outcome run = Game(folder, "--submit run.plimbo-replay --board " + board.Url());
        EXPECT_EQ(run.status, c.exitStatus) << run.errors;
        if (c.exitStatus == 0)
            EXPECT_EQ(run.out.substr(0, c.said.size()), c.said);
        else
            EXPECT_EQ(run.errors, c.said);
        EXPECT_EQ(board.Runs().back().body, ReadBytes(folder / "run.plimbo-replay"));
    }
    // No board, nothing reachable: a failure, said so.
    EXPECT_EQ(Game(folder, "--submit run.plimbo-replay").status, 2);
    EXPECT_EQ(Game(folder, "--submit run.plimbo-replay --board http://127.0.0.1:1").status, 1);
}

// --- The pieces ----------------------------------------------------------------------

TEST(BoardClient, AddressesOnlyHttpAndHttpsWithAHost) {
    struct Case {
        const char* url;
        bool usable;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://board.example/plimbo/", true},
        {"HTTPS://board.example", true},
        {"", false},
        {"ftp://board.example", false},
        {"file:///etc/passwd", false},
        {"board.example", false},
        {"http://", false},
        {"http://:8080/", false},
        {"http://user:secret@board.example/", false},
        {"http://board.example/a b", false},
        {"http://board.example/\r\nX: y", false},
        {"http://board.example?x=1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardUrlProblem(c.url).empty(), c.usable) << c.url;
    EXPECT_EQ(BoardEndpoint("http://h:1", "api/runs"), "http://h:1/api/runs");
    EXPECT_EQ(BoardEndpoint("http://h:1/board/", "api/runs"), "http://h:1/board/api/runs");
}

TEST(BoardClient, AnswersSayWhetherARunIsKeptForLater) {
    struct Case {
        long status;
        const char* body;
        bool accepted;
        bool keep;
        const char* text;
    };
    const Case cases[] = {
        {201, R"({"rank": 3, "id": "x"})", true, false, "Board: #3"},
        {201, "not json", false, false, "Board: an answer without a rank"},
        {400, R"({"error": "not a recording"})", false, false, "Board: refused (not a recording)"},
        {413, "", false, false, "Board: refused (status 413)"},
        {422, R"({"error": "bad\u0007bell"})", false, false, "Board: refused (bad?bell)"},
        {429, R"({"error": "slow down"})", false, true, "Board: not now (status 429, slow down)"},
        {503, "<html>", false, true, "Board: not now (status 503)"},
        {0, "", false, true, "Board: not reached (Connection refused)"},
    };
    for (const Case& c : cases) {
        const BoardReply r = ReadRunReply(c.status, c.body, "Connection refused");
        EXPECT_EQ(r.accepted, c.accepted) << c.status;
        EXPECT_EQ(r.keep, c.keep) << c.status;
        EXPECT_EQ(r.text, c.text);
    }
}

}  // namespace
