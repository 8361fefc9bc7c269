// The board: sessions, submissions verified by playback, tables, and the
// web page beside them. Transport-free: the HTTP server hands it requests
// and sends what it answers, so the tests call it directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/daily.h"
#include "board/days.h"
#include "board/http_types.h"
#include "board/metrics.h"
#include "board/rate_limit.h"
#include "board/retention.h"
#include "board/store.h"
#include "board/tables.h"
#include "board/verifier.h"
#include "port/record/record_format.h"

struct BoardOptions {
    VerifierOptions verifier;
    std::string acceptedVersion;  // the program version whose runs rank
    std::string webRoot;          // resolved folder of the built page; "" none
    size_t maxRecordingBytes = kRecordMaxBytes;
    double submissionsPerMinute = 30;  // per address
    double sessionsPerMinute = 30;
    double tableReadsPerMinute = 600;  // per client, of tables the cache did not hold
    int keepDays = 30;                 // every run's recording is kept this long
    int64_t sessionLifetimeMs = 6 * 3600 * 1000;
    int workers = 1;                // verification threads of this server
    int64_t answerWaitMs = 120000;  // a client waits this long for its verdict
    JobLimits jobLimits;            // the queue's bounds
    // Jobs and answers of other servers are looked for this often when no
    // notification came (one was missed, or the store cannot send them).
    int64_t fallbackLookMs = 5000;
    int healthTimeoutMs = 2000;  // the database's answer to /api/health
    // The server's clock, milliseconds since 1970 UTC (tests set their own).
    std::function<int64_t()> nowMs;
};

// The pace check: a run submitted with its session is "checked" when the
// real time from the session's start to the submission, less the span of
// the recording's own clock, lies in [kPaceEarlyMs, span * kPaceSlowShare +
// kPaceLateMs]. Early: the session is asked for in the background as play
// starts, so the recording may start a little before it. Late: the
// recording ends, is written and is sent after the game.
constexpr int64_t kPaceEarlyMs = -5000;
constexpr int64_t kPaceLateMs = 5000;
constexpr double kPaceSlowShare = 0.02;
bool PaceChecked(int64_t realMs, int64_t spanMs);

// Whether name is one the game's name entry can give: up to 8 letters, the
// first upper case and the others lower case, or none.
bool IsTypedName(const std::string& name);

class Board {
  public:
    Board(BoardStore& store, BoardOptions options);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Starts the verification workers and the collector of answers.
    void Start();
    void Stop();

    // Answers through done: at once, or from another thread once the
    // submission's playback has finished.
    void Handle(const HttpRequest& request, std::function<void(HttpResponse)> done);

    // The client of exchange (HttpRequest::exchange) went away: its
    // submission stops waiting, and takes its job with it unless another
    // waits for the same.
    void GiveUp(uint64_t exchange);

    // The largest body a request to path may send.
    size_t BodyLimit(const std::string& method, const std::string& path) const;

    const BoardOptions& Options() const { return options_; }

  private:
    HttpResponse NewSession(const HttpRequest& request);
    void Submit(const HttpRequest& request, std::function<void(HttpResponse)> done);
    // Queues a checked submission; done answers once its playback is decided.
    void Enqueue(const BoardJob& job, uint64_t exchange, std::function<void(HttpResponse)> done);
    HttpResponse TableOf(const std::string& mode, const HttpRequest& request);
    HttpResponse RunOf(const std::string& id, bool replay);
    HttpResponse Health();
    HttpResponse Metrics();
    HttpResponse Daily();
    BoardAnswer Decide(const BoardJob& job, const Verdict& verdict);
    void Work();
    void Collect();
    // Leaves the jobs of waiters that gave up; done answers each its way.
    void Leave(const std::vector<std::pair<int64_t, std::function<void(HttpResponse)>>>& left,
               const HttpResponse& answer);
    void JobsArrived();
    void AddLook();  // under mutex_
    void AnswersArrived();
    int64_t Now() const { return options_.nowMs(); }

    BoardStore& store_;
    BoardOptions options_;
    RateLimit submissions_;
    RateLimit sessions_;
    RateLimit tableReads_;
    BoardDaily daily_;
    Retention retention_;

    BoardMetrics metrics_;

    std::mutex mutex_;
    // Workers and the collector sleep until these change (or the fallback
    // look is due): no database call while nothing happens.
    std::condition_variable jobsAdded_;
    std::condition_variable answersReady_;
    int64_t looksDue_ = 0;  // looks for jobs said to have come, not yet taken by a worker
    uint64_t answerSignals_ = 0;
    std::chrono::steady_clock::time_point lastLook_;  // a worker last found no job
    bool lookerWaiting_ = false;                      // an idle worker waits for the fallback look
    uint64_t writes_ = 0;  // requests that may leave something for the sweep
    struct Waiter {
        int64_t job;
        uint64_t exchange;
        int64_t deadlineMs;
        std::function<void(HttpResponse)> done;
    };
    std::map<uint64_t, Waiter> waiters_;  // by ticket
    uint64_t nextTicket_ = 1;
    // Tables as last read, by "mode which day": each is read from the store
    // at most once a second, and at once after this server stored a run.
    TableCache tables_{32, std::chrono::seconds(1)};
    bool running_ = false;
    std::vector<std::thread> threads_;
};
