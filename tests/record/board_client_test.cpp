// The desktop's board client against a stub board on 127.0.0.1: what a game
// that enters a table sends (a recording that plays back to its score), what
// is kept when the board cannot be reached and sent at the next start, and
// --submit. The pieces (answers, addresses, the queue) are tested alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/board_client/board.h"
#include "port/board_client/board_client.h"
#include "port/settings/options.h"
#include "tests/support/game_copy.h"
#include "tests/support/score_files.h"
#include "tests/support/scripts.h"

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

// How the stub meets a request of one kind: answered at once, held until
// Release (a board slow to decide), or never answered (a silent board).
enum class Reply { kAnswer, kHold, kSilent };

// Answers every request with the status and body set for its path, and
// keeps what was asked. Plain sockets: a test's stand-in, one request a
// connection; sessions are numbered tokens t1, t2, ...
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
        for (const Held& h : held_)
            close(h.fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Answer(int runsStatus, const std::string& runsBody, Reply runs = Reply::kAnswer) {
        std::lock_guard<std::mutex> lock(mutex_);
        runsStatus_ = runsStatus;
        runsBody_ = runsBody;
        runsReply_ = runs;
    }
    void Daily(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        dailyStatus_ = status;
        dailyBody_ = body;
    }
    void Sessions(Reply sessions) {
        std::lock_guard<std::mutex> lock(mutex_);
        sessionsReply_ = sessions;
    }
    // Answers the held runs as Answer says now.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(held_, [this](const Held& h) {
            if (!h.run || runsReply_ != Reply::kAnswer)
                return false;
            Send(h.fd, runsStatus_, runsBody_);
            return true;
        });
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
    // Waits until count requests have come whose target starts with prefix.
    bool WaitFor(const std::string& prefix, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
                       return r.target.rfind(prefix, 0) == 0;
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }

  private:
    struct Held {
        int fd;
        bool run;
    };

    static void Send(int c, int status, const std::string& body) {
        const std::string out = "HTTP/1.1 " + std::to_string(status) +
                                " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
        [[maybe_unused]] const ssize_t sent = write(c, out.data(), out.size());
        close(c);
    }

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
            std::lock_guard<std::mutex> lock(mutex_);
            const bool run = r.target.rfind("/api/runs", 0) == 0;
            requests_.push_back(r);
            arrived_.notify_all();
            const Reply reply =
                run ? runsReply_ : (r.target == "/api/daily" ? Reply::kAnswer : sessionsReply_);
            if (reply != Reply::kAnswer) {
                held_.push_back({c, run});
                continue;
            }
            if (run) {
                Send(c, runsStatus_, runsBody_);
            } else if (r.target == "/api/daily") {
                Send(c, dailyStatus_, dailyBody_);
            } else {
                ++sessions_;
                Send(c, 201,
                     R"({"token": "t)" + std::to_string(sessions_) +
                         R"(", "expires": "2099-01-01T00:00:00Z"})");
            }
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    int dailyStatus_ = 404;
    std::string dailyBody_;
    int runsStatus_ = 201;
    std::string runsBody_;
    Reply runsReply_ = Reply::kAnswer;
    Reply sessionsReply_ = Reply::kAnswer;
    int sessions_ = 0;
    std::vector<Held> held_;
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

std::string Scores(bool low) {
    return low ? ScoresFile("Low", [](int) { return 1; }) : HighScores();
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

    // A session for the game, and the run with it when it came while the
    // game was played (a scripted game is over in moments, so it may not
    // have), with the name typed in the table.
    const std::vector<Request> asked = board.Requests();
    ASSERT_EQ(asked.size(), 2u);
    const std::vector<Request> runs = board.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const Request& sent = runs[0];
    EXPECT_TRUE(sent.target == "/api/runs?session=t1&name=Al" || sent.target == "/api/runs?name=Al")
        << sent.target;
    // What was sent is a whole recording of the game, which verifies.
    WriteBytes(folder / "sent.plimbo-replay", sent.body);
    const Outcome playback = Game(folder, "--headless --playback sent.plimbo-replay");
    EXPECT_EQ(playback.status, 0) << playback.out << playback.errors;
    EXPECT_EQ(playback.out, "verified: One Screen, score 765\n");
    // Sent: nothing stays queued.
    EXPECT_TRUE(Queued(folder).empty());
}

TEST(BoardClient, ACompletedGameIsSentWhateverItsPlaceAndNothingWithoutABoard) {
    StubBoard board;
    board.Answer(201, kAccepted);
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "data/scores.dat", Scores(false));
    ASSERT_EQ(Game(folder, "--headless --seed 3 --script script.txt --board " + board.Url()).status,
              0);
    // The game took no place of the player's own, and is still the board's.
    const std::vector<Request> runs = board.Runs();
    ASSERT_EQ(runs.size(), 1u);
    WriteBytes(folder / "sent.plimbo-replay", runs[0].body);
    const Outcome playback =
        Game(folder, "--headless --verdict-json --playback sent.plimbo-replay");
    EXPECT_EQ(playback.status, 0) << playback.out << playback.errors;
    EXPECT_NE(playback.out.find("\"entered\":false,\"completed\":true,\"mode\":\"one-screen\","
                                "\"score\":765,\"name\":\"\",\"place\":0,"),
              std::string::npos)
        << playback.out;

    WriteBytes(folder / "data/scores.dat", Scores(true));
    ASSERT_EQ(Game(folder, "--headless --seed 3 --script script.txt").status, 0);
    EXPECT_EQ(board.Runs().size(), 1u);
    EXPECT_TRUE(Queued(folder).empty());
}

// A game that entered no table of the player's own had no name typed for
// it: it goes with the name last typed, from the settings; a name typed in
// a table becomes the one kept there.
TEST(BoardClient, AGameWithNoNameTypedCarriesTheNameLastTyped) {
    StubBoard board;
    board.Answer(201, kAccepted);
    GameCopy folder;
    WriteBytes(folder / "script.txt", kOneScreenWon);
    WriteBytes(folder / "p.ini", "[game]\nboard_name = Zed\n");
    for (const bool entered : {false, true}) {
        WriteBytes(folder / "data/scores.dat", Scores(entered));
        const Outcome run = Game(folder,
                                 "--headless --seed 3 --script script.txt --config p.ini "
                                 "--board " +
                                     board.Url());
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string target = board.Runs().back().target;
        const std::string name = entered ? "Al" : "Zed";
        // After the session, when one came in time.
        ASSERT_NE(target.find("name="), std::string::npos) << target;
        EXPECT_EQ(target.substr(target.find("name=")), "name=" + name) << target;
    }
    EXPECT_EQ(ReadBytes(folder / "p.ini"), "[game]\nboard_name = Al\n");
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
    // The name typed is kept in the settings for the board (board_name).
    WriteBytes(folder / "p.ini", "# mine\n");
    const Outcome busy = Game(
        folder, "--headless --seed 3 --script script.txt --config p.ini --board " + board.Url());
    ASSERT_EQ(busy.status, 0) << busy.errors;
    EXPECT_NE(busy.errors.find("Not sent yet: the board is busy. It will be sent next time."),
              std::string::npos)
        << busy.errors;
    EXPECT_NE(busy.errors.find("1 game not sent to the board yet, kept in "), std::string::npos)
        << busy.errors;
    std::vector<fs::path> queued = Queued(folder);
    ASSERT_EQ(queued.size(), 2u);
    const std::vector<Request> first = board.Runs();
    ASSERT_EQ(first.size(), 1u);

    // The next start sends it again, with the session its game was played
    // in (the one its recording holds), and, taken, it goes.
    board.Answer(201, kAccepted);
    WriteBytes(folder / "quit.txt", "wait 300\ntap Esc\nwait 300\n");
    EXPECT_NE(ReadBytes(folder / "p.ini").find("board_name = Al\n"), std::string::npos);
    const Outcome again =
        Game(folder, "--headless --script quit.txt --config p.ini --board " + board.Url());
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(again.errors.find("not sent"), std::string::npos) << again.errors;
    const std::vector<Request> runs = board.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].target, first[0].target);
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
         "run.plimbo-replay: Not counted: this recording does not match the game (at 0:01)\n"},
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

// --- The client's threads, driven directly --------------------------------------

// The client started on a board from a scratch folder (its board-queue/ is
// there), stopped at the end.
class Started {
  public:
    explicit Started(const std::string& url,
                     const std::function<void(const GameCopy&)>& prepare = {})
        : previous_(fs::current_path()) {
        if (prepare)
            prepare(folder_);
        fs::current_path(folder_.Path());
        // Nothing left of an earlier test in this process.
        BoardSetAnswer("");
        TakeBoardArrivals();
        SetBoardUrl(url);
        InstallBoardClient();
        DesktopBoardClient().start(url);
    }
    ~Started() {
        BoardClientStop();
        fs::current_path(previous_);
    }
    const GameCopy& Folder() const { return folder_; }

  private:
    GameCopy folder_;
    fs::path previous_;
};

constexpr auto kLong = std::chrono::seconds(60);

std::vector<std::string> Targets(const std::vector<Request>& requests) {
    std::vector<std::string> targets;
    for (const Request& r : requests)
        targets.push_back(r.target);
    return targets;
}

TEST(BoardClient, EachGameAsksForASessionAndItsRunGoesWithIt) {
    StubBoard board;
    board.Answer(201, kAccepted);
    Started client(board.Url());
    const BoardClient& c = DesktopBoardClient();
    for (size_t game = 1; game <= 2; ++game) {
        c.gameStarted();
        ASSERT_TRUE(board.WaitFor("/api/sessions", game));
        ASSERT_TRUE(BoardClientIdle(kLong));
        // Handed to the game, which records it at its next wait.
        const BoardArrivals arrived = TakeBoardArrivals();
        EXPECT_TRUE(arrived.haveSession);
        EXPECT_EQ(arrived.session, "t" + std::to_string(game));
        c.runRecorded("game " + std::to_string(game));
        ASSERT_TRUE(BoardClientIdle(kLong));
        EXPECT_EQ(BoardAnswer(), "Board: #12");
    }
    const std::vector<Request> runs = board.Runs();
    EXPECT_EQ(Targets(runs),
              (std::vector<std::string>{"/api/runs?session=t1", "/api/runs?session=t2"}));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].body, "game 2");
    EXPECT_TRUE(Queued(client.Folder()).empty());
}

// A board that takes a connection and never answers holds up only what it
// was asked: runs still go while a session hangs, sessions while a run does;
// and a run in flight at the end stays queued.
TEST(BoardClient, ASilentBoardHoldsNeitherSessionsNorRuns) {
    for (const bool silentSessions : {true, false}) {
        SCOPED_TRACE(silentSessions ? "silent sessions" : "silent runs");
        StubBoard board;
        if (silentSessions)
            board.Sessions(Reply::kSilent);
        else
            board.Answer(201, kAccepted, Reply::kSilent);
        Started client(board.Url());
        const BoardClient& c = DesktopBoardClient();
        c.gameStarted();
        ASSERT_TRUE(board.WaitFor("/api/sessions", 1));
        if (!silentSessions) {
            ASSERT_TRUE(BoardClientIdle(kLong));  // the session came
        }
        c.runRecorded("a game");
        ASSERT_TRUE(board.WaitFor("/api/runs", 1));
        EXPECT_EQ(board.Runs()[0].target, silentSessions ? "/api/runs" : "/api/runs?session=t1");
        c.gameStarted();
        if (!silentSessions) {
            ASSERT_TRUE(board.WaitFor("/api/sessions", 2));
        }
        BoardClientStop();
        EXPECT_EQ(Queued(client.Folder()).size(), silentSessions ? 0u : 1u);
    }
}

TEST(BoardClient, WhatIsShownIsAboutTheLastGameOnly) {
    StubBoard board;
    board.Answer(201, kAccepted, Reply::kHold);
    Started client(board.Url());
    const BoardClient& c = DesktopBoardClient();
    c.runRecorded("first");
    EXPECT_EQ(BoardAnswer(), "Board: sending...");
    ASSERT_TRUE(board.WaitFor("/api/runs", 1));
    // The next game starts before the board has answered the first.
    c.gameStarted();
    EXPECT_EQ(BoardAnswer(), "");
    board.Answer(201, kAccepted);
    board.Release();
    ASSERT_TRUE(BoardClientIdle(kLong));
    EXPECT_EQ(BoardAnswer(), "");

    board.Answer(201, kAccepted, Reply::kHold);
    c.runRecorded("second");
    ASSERT_TRUE(board.WaitFor("/api/runs", 2));
    EXPECT_EQ(BoardAnswer(), "Board: sending...");
    board.Answer(201, kAccepted);
    board.Release();
    ASSERT_TRUE(BoardClientIdle(kLong));
    EXPECT_EQ(BoardAnswer(), "Board: #12");
}

TEST(BoardClient, ARunNotSentSaysSoOnScreenAndStaysQueued) {
    Started client("http://127.0.0.1:1");
    DesktopBoardClient().runRecorded("a game");
    ASSERT_TRUE(BoardClientIdle(kLong));
    EXPECT_EQ(BoardAnswer(), "Not sent: the board did not answer. It will be sent next time.");
    EXPECT_EQ(Queued(client.Folder()).size(), 1u);
}

// What an earlier start queued: run-100-1-N, one a second apart, oldest first.
void QueueOld(const GameCopy& folder, int count, const std::string& tail = "") {
    fs::create_directories(folder / "board-queue");
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int k = 0; k < count; ++k) {
        const fs::path path =
            folder / ("board-queue/run-100-1-" + std::to_string(k) + tail + ".plimbo-replay");
        WriteBytes(path, "old " + std::to_string(k));
        fs::last_write_time(path, t0 + std::chrono::seconds(k));
    }
}

bool HasQueued(const GameCopy& folder, int k) {
    return fs::exists(folder / ("board-queue/run-100-1-" + std::to_string(k) + ".plimbo-replay"));
}

TEST(BoardClient, TheQueueKeepsTheLastFiftyRuns) {
    StubBoard board;
    board.Answer(503, R"({"error": "busy"})");
    // 55 from an older version, which kept them all: the start drops five.
    Started client(board.Url(), [](const GameCopy& folder) { QueueOld(folder, 55); });
    const GameCopy& folder = client.Folder();
    EXPECT_EQ(Queued(folder).size(), 50u);
    EXPECT_FALSE(HasQueued(folder, 4));
    EXPECT_TRUE(HasQueued(folder, 5));
    // A new game makes room by dropping the oldest; the busy board keeps
    // the rest for the next start (one was tried and the others wait).
    DesktopBoardClient().runRecorded("new");
    ASSERT_TRUE(BoardClientIdle(kLong));
    const std::vector<fs::path> queued = Queued(folder);
    EXPECT_EQ(queued.size(), 50u);
    EXPECT_FALSE(HasQueued(folder, 5));
    EXPECT_TRUE(HasQueued(folder, 6));
    EXPECT_TRUE(HasQueued(folder, 54));
    EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                            [](const fs::path& p) { return ReadBytes(p) == "new"; }),
              1);
    EXPECT_LE(board.Runs().size(), 3u);
}

TEST(BoardClient, AResendGoesWithTheSessionItsGameWasPlayedIn) {
    StubBoard board;
    board.Answer(201, kAccepted);
    Started client(board.Url(), [](const GameCopy& folder) {
        QueueOld(folder, 1);
        QueueOld(folder, 1, "-s3fa5c0de");
    });
    ASSERT_TRUE(BoardClientIdle(kLong));
    std::vector<std::string> targets = Targets(board.Runs());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/runs", "/api/runs?session=3fa5c0de"}));
    EXPECT_TRUE(Queued(client.Folder()).empty());
    // Not about the last game, which there was none of: nothing shown.
    EXPECT_EQ(BoardAnswer(), "");
}

TEST(BoardClient, ADailyGameAsksTheBoardForTheDaysSeed) {
    StubBoard board;
    board.Daily(200, R"({"day": "2027-01-01", "seed": 4000000000})");
    MutableOptions().daily = true;
    Started client(board.Url());
    ASSERT_TRUE(board.WaitFor("/api/daily", 1));
    ASSERT_TRUE(BoardClientIdle(kLong));
    const BoardArrivals arrived = TakeBoardArrivals();
    EXPECT_TRUE(arrived.haveDaily);
    EXPECT_EQ(arrived.day, "2027-01-01");
    EXPECT_EQ(arrived.dailySeed, 4000000000u);
    MutableOptions().daily = false;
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

TEST(BoardClient, AnswersSayInASentenceWhetherARunIsKeptForLater) {
    struct Case {
        long status;
        const char* body;
        const char* uncheckedWhy;
        bool accepted;
        bool keep;
        const char* text;
    };
    const Case cases[] = {
        {201, R"({"rank": 3, "id": "x", "pace": "checked"})", "", true, false, "Board: #3"},
        {200, R"({"rank": 3, "day_rank": 1, "pace": "checked"})", "", true, false,
         "Board: #3, today's #1"},
        {201, R"({"rank": 3, "pace": "unchecked"})", "sent late", true, false,
         "Board: #3 (pace not checked: sent late)"},
        {201, R"({"rank": 3, "pace": "unchecked"})", "", true, false,
         "Board: #3 (pace not checked)"},
        {201, "not json", "", false, false, "Board: taken, but its answer has no rank."},
        {400, R"({"error": "not a recorded game"})", "", false, false,
         "Not counted: this file is not a recording of the game."},
        {400, R"({"error": "not verified: at byte 1991: cut short; played back up to there"})", "",
         false, false, "Not counted: this recording is cut short."},
        {400, R"({"error": "recorded by plimbo 0.9.0; this is plimbo 1.0.0"})", "", false, false,
         "Not counted: the board runs another version of the game."},
        {413, "", "", false, false, "Not counted: this recording is too large for the board."},
        {422, R"({"error": "diverged at wait 5012 (0:12.345): score 1200, recorded 1300"})", "",
         false, false, "Not counted: this recording does not match the game (at 0:12)"},
        {422, R"({"error": "diverged\u0007 at the bell"})", "", false, false,
         "Not counted: this recording does not match the game."},
        {422, R"({"error": "the playback did not finish in time"})", "", false, false,
         "Not counted: the board could not check this recording."},
        // A moved or wrong address: told, never retried at every start.
        {301, "", "", false, false,
         "Not sent: the board has moved (status 301). Check its address."},
        {302, "", "", false, false,
         "Not sent: the board has moved (status 302). Check its address."},
        {404, "", "", false, false, "Not sent: that address is not a board (status 404)."},
        {429, R"({"error": "slow down"})", "", false, true,
         "Not sent yet: the board is busy. It will be sent next time."},
        {503, "<html>", "", false, true,
         "Not sent yet: the board is busy. It will be sent next time."},
        {500, R"({"error": "the game folder lacks graphics/a.bmp"})", "", false, true,
         "Not sent yet: the board has a fault. It will be sent next time."},
        {0, "", "", false, true, "Not sent: the board did not answer. It will be sent next time."},
    };
    for (const Case& c : cases) {
        const BoardReply r = ReadRunReply(c.status, c.body, "Connection refused", c.uncheckedWhy);
        EXPECT_EQ(r.accepted, c.accepted) << c.status << " " << c.body;
        EXPECT_EQ(r.keep, c.keep) << c.status << " " << c.body;
        EXPECT_EQ(r.text, c.text);
        // Words over the picture: printable, and in at most three lines of it.
        EXPECT_LE(r.text.size(), 3u * 39u);
        EXPECT_EQ(std::count_if(r.text.begin(), r.text.end(),
                                [](char ch) { return ch < 0x20 || ch >= 0x7F; }),
                  0);
    }
    // The raw reason is kept for the terminal, made printable.
    EXPECT_EQ(ReadRunReply(422, R"({"error": "bad\u0007bell"})", "").detail, "bad?bell");
    EXPECT_EQ(ReadRunReply(0, "", "Connection refused").detail, "Connection refused");
}

TEST(BoardClient, TheDaysSeedIsTakenOnlyInItsOwnShape) {
    struct Case {
        long status;
        const char* body;
        bool taken;
    };
    const Case cases[] = {
        {200, R"({"day": "2027-01-01", "seed": 0})", true},
        {200, R"({"day": "2027-01-01", "seed": 4294967295})", true},
        {200, R"({"day": "2027-01-01", "seed": 4294967296})", false},
        {200, R"({"day": "2027-01-01", "seed": -1})", false},
        {200, R"({"day": "2027-01-01", "seed": "12"})", false},
        {200, R"({"day": "2027-1-01", "seed": 12})", false},
        {200, R"({"day": "2027-01-0x", "seed": 12})", false},
        {200, R"({"seed": 12})", false},
        {200, "not json", false},
        {404, R"({"day": "2027-01-01", "seed": 12})", false},
        {0, "", false},
    };
    for (const Case& c : cases) {
        std::string day;
        uint32_t seed = 7;
        EXPECT_EQ(ReadDailyReply(c.status, c.body, day, seed), c.taken) << c.body;
        if (!c.taken) {
            EXPECT_EQ(seed, 7u) << c.body;
        }
    }
}

}  // namespace
