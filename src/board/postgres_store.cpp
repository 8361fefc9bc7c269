/*
 * Keeps the board's sessions, runs, recordings and job queue in PostgreSQL, so that several
 * servers can share one database. A call borrows a pooled connection through Lease, runs its SQL
 * with values passed as parameters, and gives the connection back on return; a failed statement
 * surfaces as std::runtime_error. Constructing the store migrates the schema first, so the other
 * calls can count on the tables. Two connections stay outside the pool: one for Ping, and one on
 * which a watcher thread listens for notifications that QueueOnce and FinishJob send.
 */
#include "board/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "board/migrations.h"
#include "board/run_columns.h"

namespace {

// Bounds the connections Lease opens. Ping and the watcher have their own, so one store holds at
// most 8 + 1 + 1 = 10.
constexpr size_t kPoolSize = 8;

// A result, freed with it.
class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int Rows() const { return PQntuples(r_); }
    bool IsNull(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
    // Goes by the stored length rather than a closing zero byte, so a bytea read in binary form
    // keeps its zero bytes. A NULL reads as "", the same as an empty text; IsNull tells them
    // apart.
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(r_, row, column),
                           static_cast<size_t>(PQgetlength(r_, row, column)));
    }
    // For results in text form only: it parses decimal digits, and std::stoll throws on the ""
    // that a NULL gives. Bigints fetched with binaryResult go through BigEndian instead.
    int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }
    // libpq gives the count as text, and "" for a command that has none, such as BEGIN; that
    // counts as 0 here rather than throwing in std::stoll.
    int64_t Affected() const {
        const char* n = PQcmdTuples(r_);
        return n == nullptr || *n == '\0' ? 0 : std::stoll(n);
    }

  private:
    PGresult* r_;
};

// A parameter: text, or bytes sent as they are (bytea).
struct Param {
    std::string value;
    bool binary = false;
    bool null = false;
};

Param Bytes(const std::string& bytes) {
    return {bytes, true, false};
}

Param Text(const std::string& text) {
    return {text, false, false};
}

// Numbers travel as decimal text too: 42 is sent as "42", and the server converts it to the type
// the statement calls for.
Param Int(int64_t n) {
    return {std::to_string(n), false, false};
}

Param Null() {
    return {"", false, true};
}

// Turns one column value of a run into its parameter, for the insert in AddRun. An absent value
// must become a real NULL, since "" would be stored as a text or refused for a number.
Param CellParam(const RunCell& cell) {
    switch (cell.type) {
        case RunCell::Type::kText:
            return Text(cell.text);
        case RunCell::Type::kNumber:
            return Int(cell.number);
        case RunCell::Type::kNull:
            break;
    }
    return Null();
}

// One blocking connection, used by one thread at a time; Lease sees to that. Errors become
// exceptions here, so callers need not look at result states, but a caller that has begun a
// transaction must roll it back itself.
class Connection {
  public:
    explicit Connection(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish frees it.
            const std::string why = PQerrorMessage(c_);
            PQfinish(c_);
            throw std::runtime_error("postgresql: " + why);
        }
        // Without this, a notice such as the one CREATE TABLE IF NOT EXISTS gives for a table
        // already there would be sent, and libpq prints notices to standard error by default.
        Run("SET client_min_messages = warning");
    }
    ~Connection() { PQfinish(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reports what libpq already knows and sends nothing: a connection the server has dropped
    // looks whole until some use of it fails.
    bool Broken() const { return PQstatus(c_) != CONNECTION_OK; }
    void Reset() { PQreset(c_); }

    // Rows come back as text, except binaryResult: as the stored bytes.
    std::unique_ptr<Result> Run(const std::string& sql, const std::vector<Param>& params = {},
                                bool binaryResult = false) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            // Only pointers are stored, into the strings of params, which therefore have to stay
            // unchanged until PQexecParams returns. A null pointer is what makes a parameter NULL.
            values.push_back(p.null ? nullptr : p.value.data());
            // Used for the binary parameters alone: for text libpq reads up to the closing zero
            // byte and ignores the length.
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        // No parameter types are given (nullptr), so the server infers each from its place in the
        // statement. Where the place alone does not settle it, the SQL needs a cast, as
        // $1::bigint[] in CollectAnswers.
        PGresult* r =
            PQexecParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                         lengths.data(), formats.data(), binaryResult ? 1 : 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("postgresql: " + why);
        }
        return std::make_unique<Result>(r);
    }

    // Our own schema steps, several statements in one text: the simple
    // protocol, which takes no parameters.
    void Script(const std::string& sql) {
        PGresult* r = PQexec(c_, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("postgresql: " + why);
    }

  private:
    PGconn* c_;
};

// Shows one row of a Result through the interface RunFromRow reads. It holds a reference, so it
// must not outlive the Result; RunFrom uses it only as a temporary.
class Row : public RunRow {
  public:
    Row(const Result& r, int row) : r_(r), row_(row) {}
    bool IsNull(int column) const override { return r_.IsNull(row_, column); }
    std::string Text(int column) const override { return r_.Text(row_, column); }
    int64_t Number(int column) const override { return r_.Int(row_, column); }

  private:
    const Result& r_;
    int row_;
};

using Clock = std::chrono::steady_clock;

// Time left as a timeout for poll. A deadline already past gives 0, so poll looks once and
// returns; a negative number would make it wait without end. For a deadline 1500 ms ahead it gives
// at most 1500.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

// Waits until fd is ready for events, stopFd (when not -1) is readable or
// the deadline passes: 1, 0 (stopped) or -1 (time is up or an error).
int WaitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    // A signal can end poll early; the loop then waits again with the time left worked out anew,
    // so interruptions do not push the deadline back.
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(fds, stopFd >= 0 ? 2 : 1, MsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        // Stop is looked at first, so it wins when both are ready. Otherwise 1 is returned even if
        // fd reports an error or a hang-up: the libpq call that follows finds out which.
        if (stopFd >= 0 && fds[1].revents != 0)
            return 0;
        return 1;
    }
}

// A connection made within the deadline (or until stopFd is readable), or
// nullptr with why set: a database that is gone never holds its caller.
PGconn* ConnectWithin(const std::string& conninfo, Clock::time_point deadline, int stopFd,
                      std::string& why) {
    PGconn* c = PQconnectStart(conninfo.c_str());
    if (c == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    // libpq's non-blocking connect begins as if the last poll had asked for writing: the socket
    // must be writable before the first PQconnectPoll.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        // The socket is asked for in each round, because libpq may open another one during the
        // attempt, for instance when it moves on to a further address.
        const int ready = WaitFor(PQsocket(c), state == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                                  stopFd, deadline);
        if (ready <= 0) {
            // Listen compares why with "stopped" to tell a stop from a failure, so the word must
            // be the same in both places.
            why = ready == 0 ? "stopped" : "no connection within the time allowed";
            PQfinish(c);
            return nullptr;
        }
        state = PQconnectPoll(c);
    }
    if (PQstatus(c) != CONNECTION_OK) {
        why = PQerrorMessage(c);
        // libpq ends its messages with a newline; without it the text fits inside a longer line.
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        PQfinish(c);
        return nullptr;
    }
    return c;
}

// Sends sql and reads all its results within the deadline: "" or why not.
std::string AskWithin(PGconn* c, const char* sql, Clock::time_point deadline) {
    if (PQsendQuery(c, sql) == 0)
        return PQerrorMessage(c);
    std::string why;
    for (;;) {
        // PQgetResult would block while the answer is incomplete, whatever the deadline. Waiting
        // and consuming until PQisBusy is 0 keeps the waiting in WaitFor, which honours it.
        while (PQisBusy(c) != 0) {
            if (WaitFor(PQsocket(c), POLLIN, -1, deadline) <= 0)
                return "no answer within the time allowed";
            if (PQconsumeInput(c) == 0)
                return PQerrorMessage(c);
        }
        PGresult* r = PQgetResult(c);
        // Only a null result marks the end of the query. Stopping earlier, even after an error,
        // would leave the connection unable to take the next one.
        if (r == nullptr)
            break;
        const ExecStatusType status = PQresultStatus(r);
        // The first error is kept.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && why.empty())
            why = PQresultErrorMessage(r);
        PQclear(r);
    }
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return why;
}

// Column numbers are positions in the SELECT, so the query behind r must list its columns in the
// order RunFromRow expects; RunWhere and RunsWithRecording take theirs from RunColumnList.
BoardRun RunFrom(const Result& r, int row) {
    return RunFromRow(Row(r, row));
}

// Pooled calls may come from several threads at once: the pool is guarded by mutex_ and the ping
// connection by healthMutex_. What must hold between servers is left to the database: row locks,
// unique keys and transactions.
class PostgresStore : public BoardStore {
  public:
    // Connects and migrates before returning, so a database that cannot be reached or migrated
    // makes construction throw.
    explicit PostgresStore(const std::string& conninfo) : conninfo_(conninfo) {
        Lease c(*this);
        Migrate(*c);
    }

    // The watcher goes first, as its thread uses the members. The pooled connections close with
    // idle_, so no call may still hold a Lease by now.
    ~PostgresStore() override {
        StopWatching();
        if (health_ != nullptr)
            PQfinish(health_);
    }
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    std::string Kind() const override { return "postgresql"; }

    // Both callbacks run on the watcher thread, and also once after each successful connection,
    // when nothing may be waiting. They are copied into the thread, so the caller's own may go
    // away. A second call replaces the first watcher.
    void WatchJobs(const std::function<void()>& onJobs,
                   const std::function<void()>& onAnswers) override {
        StopWatching();
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        if (stopFd_ < 0)
            throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
        watcher_ = std::thread([this, onJobs, onAnswers] { Listen(onJobs, onAnswers); });
    }

    // When this returns the thread has ended and no callback is running. It must not be called
    // from a callback, since a thread cannot join itself. Calling it with no watcher does nothing.
    void StopWatching() override {
        if (!watcher_.joinable())
            return;
        // Nothing reads the eventfd, so after this one write it stays readable, and whichever poll
        // the watcher is in or comes to next sees the stop. It is closed only after the join,
        // while no thread can be polling it.
        const uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
        watcher_.join();
        close(stopFd_);
        stopFd_ = -1;
    }

    // Has its own connection, so it does not wait for a free one while all eight of the pool are
    // busy. Returns "" when the database answered.
    std::string Ping(int timeoutMs) override {
        std::lock_guard<std::mutex> lock(healthMutex_);
        // One deadline covers both connecting and asking: with 2000 ms allowed and 1500 spent on
        // the connection, the query has 500 left.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string why;
        if (health_ != nullptr && PQstatus(health_) != CONNECTION_OK) {
            PQfinish(health_);
            health_ = nullptr;
        }
        if (health_ == nullptr)
            health_ = ConnectWithin(conninfo_, deadline, -1, why);
        if (health_ == nullptr)
            return "postgresql: " + why;
        why = AskWithin(health_, "SELECT 1", deadline);
        if (!why.empty()) {
            // Whatever it was doing, a connection that did not answer is not used again.
            PQfinish(health_);
            health_ = nullptr;
            return "postgresql: " + why;
        }
        return "";
    }

    void AddSession(const BoardSession& s) override {
        Lease c(*this);
        c->Run("INSERT INTO sessions (token, created_ms, expires_ms) VALUES ($1, $2, $3)",
               {Text(s.token), Int(s.createdMs), Int(s.expiresMs)});
    }

    // The expiry is returned but not compared with the clock: an expired session is still found
    // until Sweep deletes it.
    std::optional<BoardSession> FindSession(const std::string& token) override {
        Lease c(*this);
        auto r = c->Run("SELECT token, created_ms, expires_ms, used FROM sessions WHERE token = $1",
                        {Text(token)});
        if (r->Rows() == 0)
            return std::nullopt;
        // The used column is a boolean, which comes as "t" or "f" in text form.
        return BoardSession{r->Text(0, 0), r->Int(0, 1), r->Int(0, 2), r->Text(0, 3) == "t"};
    }

    std::optional<BoardRun> RunById(const std::string& id) override {
        Lease c(*this);
        return RunWhere(*c, "id", id);
    }

    std::optional<BoardRun> RunByHash(const std::string& hash) override {
        Lease c(*this);
        return RunWhere(*c, "hash", hash);
    }

    std::optional<BoardRun> RunByFingerprint(const std::string& fingerprint) override {
        Lease c(*this);
        return RunWhere(*c, "fingerprint", fingerprint);
    }

    // Asked for in binary form, so the stored bytes come back as they are; in text form a bytea
    // would arrive escaped.
    std::optional<std::string> Recording(const std::string& id) override {
        Lease c(*this);
        auto r = c->Run("SELECT bytes FROM recordings WHERE run_id = $1", {Text(id)}, true);
        if (r->Rows() == 0)
            return std::nullopt;
        return r->Text(0, 0);
    }

    // Stores the run, its recording and its place in the score counts in one transaction, so ranks
    // never count a run that is not there. What is returned is the stored run: this one, perhaps
    // with its pace lowered, or the earlier one it duplicates.
    BoardRun AddRun(const BoardRun& given, const std::string& recording,
                    const std::string& session) override {
        Lease c(*this);
        BoardRun run = given;
        run.playedDay = PlayedDayOf(run.acceptedMs);
        c->Run("BEGIN");
        try {
            if (run.pace == "checked") {
                // Test and mark are one statement, so a session vouches for one run only. Of two
                // jobs with the same token, the second waits for the row, then finds used set,
                // changes 0 rows and is stored as "unchecked". An unknown token ends the same way.
                auto used = c->Run("UPDATE sessions SET used = TRUE WHERE token = $1 AND NOT used",
                                   {Text(session)});
                if (used->Affected() != 1)
                    run.pace = "unchecked";
            }
            std::vector<Param> cells;
            for (const RunCell& cell : RunCells(run))
                cells.push_back(CellParam(cell));
            // A conflict on the hash or on the fingerprint alike.
            auto added = c->Run(RunInsertSql() + " ON CONFLICT DO NOTHING", cells);
            if (added->Affected() == 1) {
                c->Run("INSERT INTO recordings (run_id, bytes) VALUES ($1, $2)",
                       {Text(run.id), Bytes(recording)});
                // A run with a day is counted on two boards, the one for all time and its day's; a
                // run without a day only on the first.
                for (const bool inDay : {false, true}) {
                    if (inDay && !run.day)
                        continue;
                    const std::string board = RankBoardOf(run.day, inDay);
                    c->Run(ScoreCountAddSql(), {Text(run.mode), Text(board), Int(run.score)});
                    c->Run(RankNodesAddSql(run.score), {Text(run.mode), Text(board)});
                }
                c->Run("COMMIT");
                return run;
            }
            // The same game, stored meanwhile by another job: that run, and
            // this session is left for another.
            c->Run("ROLLBACK");
        } catch (...) {
            // The connection goes back to the pool, where an open transaction would swallow the
            // next call's work. On a dead connection ROLLBACK throws as well; that is dropped so
            // the first error reaches the caller.
            try {
                c->Run("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        auto existing = RunWhere(*c, "hash", run.hash);
        // The conflict may have been on the fingerprint under another hash. An empty fingerprint
        // is not looked up, as it identifies no run.
        if (!existing && !run.fingerprint.empty())
            existing = RunWhere(*c, "fingerprint", run.fingerprint);
        if (!existing)
            throw std::runtime_error("postgresql: a run vanished while it was stored");
        return *existing;
    }

    // The database returns five counts in one row and RankFromCounts combines them. The day is a
    // sixth parameter sent only for the day's rank, because the server refuses a parameter the
    // statement does not use.
    int64_t RankOf(const BoardRun& run, bool inDay) override {
        Lease c(*this);
        std::vector<Param> params = {Text(run.mode), Text(RankBoardOf(run.day, inDay)),
                                     Int(run.score), Int(run.acceptedMs), Text(run.id)};
        if (inDay)
            params.push_back(Text(run.day.value_or("")));
        auto r = c->Run(RankCountsSql(run.score, inDay), params);
        return RankFromCounts(r->Int(0, 0), r->Int(0, 1), r->Int(0, 2), r->Int(0, 3), r->Int(0, 4));
    }

    int64_t RunsAbove(const BoardRun& run, RunTable table, int64_t atMost) override {
        Lease c(*this);
        std::vector<Param> params = {Text(run.mode), Int(run.score), Int(run.acceptedMs),
                                     Text(run.id), Int(atMost)};
        if (table != RunTable::kAllTime)
            params.push_back(
                Text(table == RunTable::kDaily ? run.day.value_or("") : run.playedDay));
        return c->Run(RunsAboveSql(table), params)->Int(0, 0);
    }

    std::vector<BoardRun> Table(const std::string& mode, RunTable table, const std::string& day,
                                int limit) override {
        Lease c(*this);
        std::vector<Param> params = {Text(mode), Int(limit)};
        if (table != RunTable::kAllTime)
            params.push_back(Text(day));
        auto r = c->Run(TableSql(table), params);
        std::vector<BoardRun> runs;
        for (int row = 0; row < r->Rows(); ++row)
            runs.push_back(RunFrom(*r, row));
        return runs;
    }

    // Servers that offer different candidates all end up with the first one stored: the insert
    // gives way to an existing row, and the value is then read back rather than assumed.
    std::string Secret(const std::string& name, const std::string& candidate) override {
        Lease c(*this);
        c->Run("INSERT INTO secrets (name, value) VALUES ($1, $2) ON CONFLICT DO NOTHING",
               {Text(name), Text(candidate)});
        auto r = c->Run("SELECT value FROM secrets WHERE name = $1", {Text(name)});
        if (r->Rows() == 0)
            throw std::runtime_error("postgresql: the secret " + name + " vanished");
        return r->Text(0, 0);
    }

    // Reads in pages: pass the last run of one page as after to get the next. Time and id are
    // compared in the order they are sorted, so runs of the same millisecond are neither skipped
    // nor repeated: after (1000, "b") comes (1000, "c"), then (1001, "a"). Without after, -1 and
    // "" start at the beginning.
    std::vector<BoardRun> RunsWithRecording(int64_t beforeMs, const std::optional<BoardRun>& after,
                                            int limit) override {
        Lease c(*this);
        auto r = c->Run("SELECT " + RunColumnList() +
                            " FROM runs WHERE has_recording = 1 AND accepted_ms < $1 AND"
                            " (accepted_ms > $2 OR (accepted_ms = $2 AND id > $3))"
                            " ORDER BY accepted_ms, id LIMIT $4",
                        {Int(beforeMs), Int(after ? after->acceptedMs : -1),
                         Text(after ? after->id : ""), Int(limit)});
        std::vector<BoardRun> runs;
        for (int row = 0; row < r->Rows(); ++row)
            runs.push_back(RunFrom(*r, row));
        return runs;
    }

    // The row and the flag change together, so has_recording never promises bytes that are gone.
    // The run itself stays, and RunsWithRecording no longer lists it.
    void DropRecording(const std::string& id) override {
        Lease c(*this);
        c->Run("BEGIN");
        try {
            c->Run("DELETE FROM recordings WHERE run_id = $1", {Text(id)});
            c->Run("UPDATE runs SET has_recording = 0 WHERE id = $1", {Text(id)});
            c->Run("COMMIT");
        } catch (...) {
            try {
                c->Run("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

    QueuedJob QueueJob(const BoardJob& job, const JobLimits& limits, int64_t nowMs) override {
        Lease c(*this);
        // Another server may queue the same bytes at the same moment: its
        // row wins the unique hash, and this one joins it the second time.
        for (int attempt = 0;; ++attempt) {
            c->Run("BEGIN");
            try {
                std::optional<QueuedJob> q = QueueOnce(*c, job, limits, nowMs);
                if (q) {
                    c->Run("COMMIT");
                    return *q;
                }
                // Undoes the whole try, including a failed job's row that QueueOnce may have
                // deleted, so the next one starts afresh. After three tries (0, 1, 2) the call
                // throws.
                c->Run("ROLLBACK");
            } catch (...) {
                try {
                    c->Run("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
            if (attempt == 2)
                throw std::runtime_error("postgresql: a job neither added nor found");
        }
    }

    void LeaveJob(int64_t id) override {
        Lease c(*this);
        // Its last waiter takes a job nobody plays yet with it; a joiner
        // holds the row's lock, so the count is read after it.
        auto gone = c->Run("DELETE FROM jobs WHERE id = $1 AND state = 'queued' AND waiters <= 1",
                           {Int(id)});
        if (gone->Affected() == 0)
            c->Run("UPDATE jobs SET waiters = waiters - 1 WHERE id = $1 AND waiters > 0",
                   {Int(id)});
    }

    // Hands out the job with the lowest id that is queued, or that was taken before staleBeforeMs
    // and not finished, as when its server died. With staleBeforeMs 40000 a job taken at 39999 is
    // handed out again, one taken at 40000 is not.
    std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) override {
        Lease c(*this);
        // One statement: the row is locked, skipped by every other server
        // looking at the same moment, and marked taken before it is unlocked.
        auto r = c->Run(
            "UPDATE jobs SET state = 'taken', taken_ms = $1 WHERE id = ("
            " SELECT id FROM jobs WHERE state = 'queued' OR (state = 'taken' AND taken_ms < $2)"
            " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
            " RETURNING id, hash, session, received_ms, recording, name, client",
            {Int(nowMs), Int(staleBeforeMs)}, true);
        if (r->Rows() == 0)
            return std::nullopt;
        BoardJob job;
        // The result is in binary form for the recording's sake, and that holds for the whole row:
        // the two bigints need BigEndian, while text has the same bytes either way.
        job.id = BigEndian(r->Text(0, 0));
        job.hash = r->Text(0, 1);
        job.session = r->Text(0, 2);
        job.receivedMs = BigEndian(r->Text(0, 3));
        job.recording = r->Text(0, 4);
        job.name = r->Text(0, 5);
        job.client = r->Text(0, 6);
        return job;
    }

    // Answer and notification are one statement, so a listener that is woken finds the answer
    // there. If the id no longer exists, done is empty and nobody is notified. The recording is
    // emptied, since a finished job needs only its answer.
    void FinishJob(int64_t id, const BoardAnswer& answer, int64_t cpuMs, int64_t nowMs) override {
        Lease c(*this);
        c->Run(
            "WITH done AS (UPDATE jobs SET state = 'done', status = $1, answer = $2,"
            " recording = ''::bytea, cpu_ms = $4, finished_ms = $5 WHERE id = $3 RETURNING id)"
            " SELECT pg_notify('plimbo_answers', '') FROM done",
            {Int(answer.status), Text(answer.body), Int(id), Int(cpuMs), Int(nowMs)});
    }

    // The ids go as one array parameter, such as "{3,7}"; no ids give "{}", which matches nothing.
    // Jobs not done yet are simply absent from what is returned.
    std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) override {
        std::string list = "{";
        for (size_t k = 0; k < ids.size(); ++k)
            list += (k ? "," : "") + std::to_string(ids[k]);
        list += "}";
        Lease c(*this);
        auto r = c->Run(
            "SELECT id, status, answer FROM jobs WHERE state = 'done' AND id = ANY($1::bigint[])",
            {Text(list)});
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        for (int row = 0; row < r->Rows(); ++row)
            answers.push_back(
                {r->Int(row, 0), {static_cast<int>(r->Int(row, 1)), r->Text(row, 2)}});
        return answers;
    }

    int64_t QueueDepth() override {
        Lease c(*this);
        return c->Run("SELECT COUNT(*) FROM jobs WHERE state != 'done'")->Int(0, 0);
    }

    void SweepJobs(int64_t beforeMs) override {
        Lease c(*this);
        c->Run("DELETE FROM jobs WHERE state = 'done' AND finished_ms < $1", {Int(beforeMs)});
    }

    void Sweep(int64_t beforeMs) override {
        Lease c(*this);
        c->Run("DELETE FROM sessions WHERE expires_ms < $1", {Int(beforeMs)});
    }

  private:
    // One try at queueing in the open transaction; nullopt when another
    // server added the same bytes meanwhile.
    std::optional<QueuedJob> QueueOnce(Connection& c, const BoardJob& job, const JobLimits& limits,
                                       int64_t nowMs) {
        QueuedJob q;
        // The lock keeps the row from being finished, left or deleted by another server between
        // this look and the commit.
        auto same = c.Run("SELECT id, state, status, answer FROM jobs WHERE hash = $1 FOR UPDATE",
                          {Text(job.hash)});
        if (same->Rows() != 0) {
            q.id = same->Int(0, 0);
            if (same->Text(0, 1) != "done") {
                c.Run("UPDATE jobs SET waiters = waiters + 1 WHERE id = $1", {Int(q.id)});
                q.kind = QueuedJob::Kind::Joined;
                return q;
            }
            // An answer below 500 is given again without playing: the same bytes that got a 200 or
            // a 400 get it once more, whereas a 500 is deleted and queued anew.
            if (same->Int(0, 2) < 500) {
                q.kind = QueuedJob::Kind::Answered;
                q.answer = {static_cast<int>(same->Int(0, 2)), same->Text(0, 3)};
                return q;
            }
            // The server failed it, not the recording: play it again.
            c.Run("DELETE FROM jobs WHERE id = $1", {Int(q.id)});
        }
        // The client's finished jobs of the last 60000 ms, oldest first, as pairs of finishing
        // time and CPU time, for BoundJob to weigh.
        auto cpu = c.Run(
            "SELECT finished_ms, cpu_ms FROM jobs WHERE client = $1 AND state = 'done'"
            " AND finished_ms >= $2 ORDER BY finished_ms",
            {Text(job.client), Int(nowMs - 60000)});
        std::vector<std::pair<int64_t, int64_t>> spent;
        for (int row = 0; row < cpu->Rows(); ++row)
            spent.emplace_back(cpu->Int(row, 0), cpu->Int(row, 1));
        auto counts = c.Run(
            "SELECT COUNT(*), COUNT(*) FILTER (WHERE client = $1) FROM jobs WHERE state != 'done'",
            {Text(job.client)});
        // BoundJob decides on the jobs unfinished in all, those of this client and the CPU time
        // spent. When it does not say Added, nothing is inserted and its verdict is what the
        // caller gets.
        q = BoundJob(counts->Int(0, 0), counts->Int(0, 1), spent, limits, nowMs);
        if (q.kind != QueuedJob::Kind::Added)
            return q;
        auto added = c.Run(
            "INSERT INTO jobs (hash, session, received_ms, recording, name, client)"
            " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (hash) DO NOTHING RETURNING id",
            {Text(job.hash), Text(job.session), Int(job.receivedMs), Bytes(job.recording),
             Text(job.name), Text(job.client)});
        // The insert waits for another transaction that is adding the same hash. No row back means
        // that one committed first, so QueueJob tries again and finds it.
        if (added->Rows() == 0)
            return std::nullopt;
        q.id = added->Int(0, 0);
        // Delivered at the commit, to every server listening.
        c.Run("NOTIFY plimbo_jobs");
        return q;
    }

    // A connection of the pool for the length of one call.
    class Lease {
      public:
        explicit Lease(PostgresStore& store) : store_(store) {
            std::unique_lock<std::mutex> lock(store.mutex_);
            store.freed_.wait(lock,
                              [&] { return !store.idle_.empty() || store.open_ < kPoolSize; });
            if (!store.idle_.empty()) {
                c_ = std::move(store.idle_.back());
                store.idle_.pop_back();
            } else {
                // The place is counted before the lock is released, so no more than kPoolSize can
                // be opened while this slow connect lets other threads use the pool.
                ++store.open_;
                lock.unlock();
                try {
                    c_ = std::make_unique<Connection>(store.conninfo_);
                } catch (...) {
                    // The destructor does not run for a constructor that threw, so the place is
                    // given back here and a waiting thread is woken to try it.
                    std::lock_guard<std::mutex> again(store.mutex_);
                    --store.open_;
                    store.freed_.notify_one();
                    throw;
                }
            }
            // A connection that broke in an earlier call comes back to the pool as it is and is
            // renewed here. If that fails, the first statement throws.
            if (c_->Broken())
                c_->Reset();
        }
        ~Lease() {
            std::lock_guard<std::mutex> lock(store_.mutex_);
            store_.idle_.push_back(std::move(c_));
            store_.freed_.notify_one();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection* operator->() { return c_.get(); }
        Connection& operator*() { return *c_; }

      private:
        PostgresStore& store_;
        std::unique_ptr<Connection> c_;
    };

    // A bigint in binary form: eight bytes, most significant first.
    static int64_t BigEndian(const std::string& bytes) {
        if (bytes.size() != 8)
            throw std::runtime_error("postgresql: a bigint of " + std::to_string(bytes.size()) +
                                     " bytes");
        uint64_t n = 0;
        // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise
        // widen to -1 and overwrite the bits gathered so far.
        for (const char b : bytes)
            n = n << 8 | static_cast<uint8_t>(b);
        return static_cast<int64_t>(n);
    }

    // The column name becomes part of the SQL text, so it must be a constant from the code; only
    // value is sent as a parameter.
    std::optional<BoardRun> RunWhere(Connection& c, const char* column, const std::string& value) {
        auto r = c.Run("SELECT " + RunColumnList() + " FROM runs WHERE " + column + " = $1",
                       {Text(value)});
        if (r->Rows() == 0)
            return std::nullopt;
        return RunFrom(*r, 0);
    }

    // Servers starting together take turns: the lock is the database's.
    void Migrate(Connection& c) {
        c.Run("BEGIN");
        try {
            // Held until the commit or rollback. A second server waits here, then sees the numbers
            // the first recorded and skips those steps.
            c.Run("SELECT pg_advisory_xact_lock(7064591)");
            c.Run(
                "CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY,"
                " applied_ms BIGINT NOT NULL)");
            for (const BoardMigration& m : BoardMigrations()) {
                auto seen =
                    c.Run("SELECT 1 FROM schema_migrations WHERE number = $1", {Int(m.number)});
                if (seen->Rows() != 0)
                    continue;
                c.Script(m.postgresql);
                c.Run(
                    "INSERT INTO schema_migrations (number, applied_ms) VALUES"
                    " ($1, (extract(epoch FROM now()) * 1000)::bigint)",
                    {Int(m.number)});
            }
            CountIfUncounted(c);
            c.Run("COMMIT");
        } catch (...) {
            try {
                c.Run("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

    // A store of runs without their counts (made before they were kept)
    // counts them all once, so ranks hold from the first start on.
    static void CountIfUncounted(Connection& c) {
        // Runs at each start, yet counts only when there are runs and no counts at all; otherwise
        // the existing ones, kept up by AddRun, would be added a second time.
        if (c.Run("SELECT 1 FROM runs LIMIT 1")->Rows() == 0 ||
            c.Run("SELECT 1 FROM rank_counts LIMIT 1")->Rows() != 0)
            return;
        RankCounts all;
        auto runs = c.Run("SELECT mode, day, score FROM runs");
        for (int row = 0; row < runs->Rows(); ++row) {
            std::optional<std::string> day;
            if (!runs->IsNull(row, 1))
                day = runs->Text(row, 1);
            all.Add(runs->Text(row, 0), day, static_cast<int32_t>(runs->Int(row, 2)));
        }
        InsertCounts(c, "INSERT INTO rank_counts (mode, board, node, n) VALUES ", all.nodes);
        InsertCounts(c, "INSERT INTO score_counts (mode, board, score, n) VALUES ", all.scores);
        // The planner learns of the counts now rather than when autovacuum
        // comes by: without statistics its plans for the ranks were slower.
        c.Run("ANALYZE runs, rank_counts, score_counts");
    }

    // Many rows a statement: one round trip a row would take minutes for a
    // store of millions.
    static void InsertCounts(Connection& c, const std::string& insert,
                             const std::map<RankCounts::Key, int64_t>& rows) {
        constexpr size_t kRowsAStatement = 1000;
        std::string values;
        std::vector<Param> params;
        auto flush = [&] {
            if (!params.empty())
                c.Run(insert + values, params);
            values.clear();
            params.clear();
        };
        for (const auto& [key, n] : rows) {
            // Parameters already gathered, so the row's first is number at + 1. A flush clears
            // them, and the next statement starts at $1 again.
            const size_t at = params.size();
            values += (values.empty() ? "($" : ", ($") + std::to_string(at + 1) + ", $" +
                      std::to_string(at + 2) + ", $" + std::to_string(at + 3) + ", $" +
                      std::to_string(at + 4) + ")";
            params.insert(params.end(), {Text(std::get<0>(key)), Text(std::get<1>(key)),
                                         Int(std::get<2>(key)), Int(n)});
            if (params.size() >= 4 * kRowsAStatement)
                flush();
        }
        // Sends the last, partly filled statement; with nothing gathered it does nothing.
        flush();
    }

    // The listening connection's loop: it says what other servers queued
    // and finished, and after every (re)connection that something may have
    // been missed. Gone databases are tried again, less and less often.
    void Listen(const std::function<void()>& onJobs, const std::function<void()>& onAnswers) {
        int backoffMs = 500;
        for (;;) {
            std::string why;
            PGconn* c =
                ConnectWithin(conninfo_, Clock::now() + std::chrono::seconds(10), stopFd_, why);
            if (c == nullptr && why == "stopped")
                return;
            if (c != nullptr) {
                // Listening has to begin before the callbacks below: a job queued in between then
                // causes a notification, where the other order would lose it. The result is that
                // of the last statement, which is reached only if the first succeeded.
                PGresult* r = PQexec(c, "LISTEN plimbo_jobs; LISTEN plimbo_answers");
                const bool listening = PQresultStatus(r) == PGRES_COMMAND_OK;
                PQclear(r);
                if (listening) {
                    backoffMs = 500;
                    onJobs();
                    onAnswers();
                    if (!Notifications(c, onJobs, onAnswers)) {
                        PQfinish(c);
                        return;
                    }
                }
                PQfinish(c);
            }
            // The pause between tries is itself a wait on the stop signal, so stopping does not
            // have to sit it out. The pauses go 500, 1000, 2000, 4000, 8000, 16000, then stay at
            // 30000 ms, and start over once listening has worked.
            pollfd stop = {stopFd_, POLLIN, 0};
            if (poll(&stop, 1, backoffMs) > 0)
                return;
            backoffMs = std::min(backoffMs * 2, 30000);
        }
    }

    // Hands on notifications until the connection breaks (true) or the
    // store stops watching (false).
    bool Notifications(PGconn* c, const std::function<void()>& onJobs,
                       const std::function<void()>& onAnswers) {
        while (PQstatus(c) == CONNECTION_OK) {
            pollfd fds[2] = {{PQsocket(c), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            // No timeout: the thread sleeps until there is something to read or the stop comes.
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return true;
            }
            if (fds[1].revents != 0)
                return false;
            if (PQconsumeInput(c) == 0)
                return true;
            // One read can bring several notifications, and poll does not report again what libpq
            // has already taken in, so all are handed on before the next wait. Each is the
            // caller's to free.
            while (PGnotify* n = PQnotifies(c)) {
                if (std::strcmp(n->relname, "plimbo_jobs") == 0)
                    onJobs();
                else
                    onAnswers();
                PQfreemem(n);
            }
        }
        return true;
    }

    std::string conninfo_;
    std::thread watcher_;
    // Set before the watcher starts and reset after it is joined, so the thread reads it without a
    // lock.
    int stopFd_ = -1;
    std::mutex healthMutex_;
    // Null until the first Ping and again after one that failed. Touched under healthMutex_,
    // except in the destructor.
    PGconn* health_ = nullptr;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // Connections idle, lent out or being opened, under mutex_ like idle_. It goes down only when
    // opening fails, since a broken connection keeps its place.
    size_t open_ = 0;
};

}  // namespace

std::unique_ptr<BoardStore> OpenPostgresStore(const std::string& conninfo) {
    return std::make_unique<PostgresStore>(conninfo);
}
