// What the board keeps, and the one interface both databases implement, so
// the server and its tests run the same whatever is behind it. Times are
// milliseconds since 1970 UTC, taken by the server, never by a client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An accepted run: a verified, completed game.
struct BoardRun {
    std::string id;
    std::string hash;  // SHA-256 of the recording's bytes, hex
    std::string mode;  // "classic" or "one-screen"
    int32_t score = 0;
    std::string name;                // as typed in the game, up to 8 letters
    std::optional<std::string> day;  // "YYYY-MM-DD" of a daily challenge
    std::string pace;                // "checked" or "unchecked"
    int64_t acceptedMs = 0;
    std::string version;  // the program that verified it
    uint32_t seed = 0;
    int64_t spanMs = 0;  // the recording's own clock span
    // What the game did (its seed, clock readings and keys), so that a copy
    // of a recording re-encoded or renamed is the same run; "" for runs
    // stored before it was known.
    std::string fingerprint;
    std::string playedDay;     // "YYYY-MM-DD" (UTC) of acceptedMs
    bool hasRecording = true;  // false once retention dropped its bytes
};

// The tables of a mode: every run; the daily challenge's of one day; every
// run accepted on one day, whatever its seed.
enum class RunTable { kAllTime, kDaily, kPlayed };

struct BoardSession {
    std::string token;
    int64_t createdMs = 0;
    int64_t expiresMs = 0;
    bool used = false;
};

// A recording waiting for its playback.
struct BoardJob {
    int64_t id = 0;
    std::string hash;
    std::string session;  // "" without one
    int64_t receivedMs = 0;
    std::string recording;
    std::string name{};    // the player's board name sent beside it ("" none)
    std::string client{};  // who sent it, for the limits of one client
};

// What a finished job answers its client.
struct BoardAnswer {
    int status = 0;
    std::string body;
};

// The bounds of the queue, held by QueueJob.
struct JobLimits {
    int64_t queued = 64;             // jobs waiting or playing, all clients
    int64_t perClient = 4;           // of one client
    int64_t cpuMsPerMinute = 30000;  // playback CPU of one client's jobs in the last minute
};

// What became of a submission handed to the queue.
struct QueuedJob {
    enum class Kind {
        Added,       // a job of its own: id
        Joined,      // the same bytes were already waiting or playing: that job's id
        Answered,    // the same bytes were played a while ago: answer
        Full,        // the queue holds all it may: retryAfterMs
        ClientFull,  // the client's jobs fill its share
        CpuSpent,    // the client's playbacks used its CPU of the minute
    };
    Kind kind = Kind::Added;
    int64_t id = 0;
    BoardAnswer answer;
    int64_t retryAfterMs = 0;
};

// Of every job: done rows are kept this long as the verdicts of their bytes
// (and the CPU their client spent), so that a refused recording sent again
// is answered without playing it again.
constexpr int64_t kVerdictMemoryMs = 60 * 60 * 1000;

// The limits of JobLimits over a new job: the jobs queued, those of its
// client, and the (finished ms, CPU ms) of the client's jobs of the last
// minute, oldest first. Added, or a refusal with the wait before a retry.
QueuedJob BoundJob(int64_t queued, int64_t ofClient,
                   const std::vector<std::pair<int64_t, int64_t>>& spent, const JobLimits& limits,
                   int64_t nowMs);

class BoardStore {
  public:
    virtual ~BoardStore() = default;
    // "sqlite" or "postgresql".
    virtual std::string Kind() const = 0;

    virtual void AddSession(const BoardSession& session) = 0;
    virtual std::optional<BoardSession> FindSession(const std::string& token) = 0;

    virtual std::optional<BoardRun> RunById(const std::string& id) = 0;
    virtual std::optional<BoardRun> RunByHash(const std::string& hash) = 0;
    virtual std::optional<BoardRun> RunByFingerprint(const std::string& fingerprint) = 0;
    // Its bytes; nullopt for a run the store lacks or whose bytes were dropped.
    virtual std::optional<std::string> Recording(const std::string& id) = 0;
    // Stores run with its recording and marks its session used, or finds the
    // run already stored with the same hash or fingerprint: the stored run
    // either way.
    virtual BoardRun AddRun(const BoardRun& run, const std::string& recording,
                            const std::string& session) = 0;
    // 1 + the runs of its table (its daily challenge's, when inDay) ranked
    // above it, from counts kept as runs are stored: the cost does not grow
    // with the table.
    virtual int64_t RankOf(const BoardRun& run, bool inDay) = 0;
    // The runs ranked above run in one of its tables, counted up to atMost.
    virtual int64_t RunsAbove(const BoardRun& run, RunTable table, int64_t atMost) = 0;
    // The best runs of a mode's table (day names the daily or played one's
    // day), best first.
    virtual std::vector<BoardRun> Table(const std::string& mode, RunTable table,
                                        const std::string& day, int limit) = 0;
    // The all-time table, or the daily challenge's of day when it is not "".
    std::vector<BoardRun> Table(const std::string& mode, const std::string& day, int limit) {
        return Table(mode, day.empty() ? RunTable::kAllTime : RunTable::kDaily, day, limit);
    }

    // The value kept under name, which is candidate when none was: servers
    // on one database that start together agree on the first one stored.
    virtual std::string Secret(const std::string& name, const std::string& candidate) = 0;

    // Retention: runs that still hold their bytes, accepted before beforeMs
    // and after the run after (by accepted time, then id; none: from the
    // oldest), oldest first; and dropping one run's bytes (the run stays).
    virtual std::vector<BoardRun> RunsWithRecording(int64_t beforeMs,
                                                    const std::optional<BoardRun>& after,
                                                    int limit) = 0;
    virtual void DropRecording(const std::string& id) = 0;

    // Queues job, or joins it to the job of the same bytes (one job per
    // hash, each waiter counted), or answers from the verdict those bytes
    // got a while ago, or refuses it past limits (the same bytes are
    // joined or answered whatever the limits: that adds no playback).
    virtual QueuedJob QueueJob(const BoardJob& job, const JobLimits& limits, int64_t nowMs) = 0;
    // A waiter of job gives up; the job goes, body and all, when it was
    // its last waiter and no worker has taken it yet.
    virtual void LeaveJob(int64_t id) = 0;
    // The oldest job nobody holds, or one whose holder has not finished it
    // since staleBeforeMs (a server that died); marked taken at nowMs.
    virtual std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) = 0;
    // The job's answer, kept as its bytes' verdict; the body is dropped.
    virtual void FinishJob(int64_t id, const BoardAnswer& answer, int64_t cpuMs, int64_t nowMs) = 0;
    // The answers of those of ids that are finished.
    virtual std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) = 0;
    // Jobs waiting or playing, all servers'.
    virtual int64_t QueueDepth() = 0;
    // Forgets the verdicts of jobs finished before beforeMs.
    virtual void SweepJobs(int64_t beforeMs) = 0;
    // Wakes whoever waits for jobs and answers when another server of the
    // same database queues or finishes one: onJobs and onAnswers, from a
    // thread of the store's, until StopWatching. A store only one server
    // uses says nothing (the default).
    virtual void WatchJobs(const std::function<void()>& onJobs,
                           const std::function<void()>& onAnswers) {
        (void)onJobs;
        (void)onAnswers;
    }
    virtual void StopWatching() {}
    // "" when the database answers a trivial query within timeoutMs, else why not.
    virtual std::string Ping(int timeoutMs) = 0;
    // Forgets expired sessions.
    virtual void Sweep(int64_t beforeMs) = 0;
};

// Opens (and migrates) the store a --database value names: a PostgreSQL
// connection string ("postgresql://...", "postgres://..." or "host=... ")
// or a SQLite file name. Throws std::runtime_error with a message.
std::unique_ptr<BoardStore> OpenStore(const std::string& database);

// Whether the value names PostgreSQL.
bool IsPostgresDatabase(const std::string& database);
