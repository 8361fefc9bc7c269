/*
 * Keeps runs, recordings, sessions, secrets and the job queue in one SQLite file. Public methods
 * take mutex_ and use the single connection db_, directly or through Reader; changes of several
 * statements run between BEGIN IMMEDIATE and COMMIT and roll back on an exception. Each commit
 * calls Committed, which wakes a thread that copies the write-ahead log into the file over a
 * second connection. The locks are taken in the order mutex_, then checkpointMutex_, and the
 * checkpoint thread never takes mutex_. Opening applies migrations and fills missing rank counts
 * before that thread starts.
 */
#include "board/sqlite_store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "board/migrations.h"
#include "board/run_columns.h"

namespace {

// Checkpoints copy the write-ahead log back into the file, each page once.
// A large store has more distinct pages a submission (a leaf of each index,
// anywhere in it, where a small store rewrites the same few), so copying
// them is the part of a submission's cost that grows with the store. A
// thread of the store's own checkpoints once the log holds kCheckpointFrames
// pages not yet copied, off the submission's path; a log that reaches
// kMostFrames anyway (commits without pause, or that thread held up) is
// checkpointed by the committing connection, as SQLite does by default, so
// the log stays bounded.
constexpr int kCheckpointFrames = 1000;           // SQLite's own default
constexpr int kMostFrames = kSqliteMostLogPages;  // 64 MB of log at 4 KB pages

// Owns one prepared statement and turns SQLite's error codes into exceptions, on which the
// callers' rollbacks depend. It cannot be copied, because two owners would finalize the same
// statement.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string may be
    // passed. The length comes from size(), not from a closing zero.
    Statement& Bind(int index, const std::string& text) {
        Check(sqlite3_bind_text(stmt_, Slot(index), text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, const RunCell& cell) {
        switch (cell.type) {
            case RunCell::Type::kText:
                return Bind(index, cell.text);
            case RunCell::Type::kNumber:
                return Bind(index, cell.number);
            case RunCell::Type::kNull:
                return Null(index);
        }
        return *this;
    }
    // Stores the bytes with the type BLOB rather than TEXT, so no text encoding is applied to a
    // recording. Text reads them back unchanged.
    Statement& Blob(int index, const std::string& bytes) {
        Check(sqlite3_bind_blob(stmt_, Slot(index), bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        Check(sqlite3_bind_int64(stmt_, Slot(index), value));
        return *this;
    }
    Statement& Null(int index) {
        Check(sqlite3_bind_null(stmt_, Slot(index)));
        return *this;
    }
    // True while there is a row.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        // Everything but a row or the end throws: a broken constraint, a full disk, or a lock not
        // gained within the busy timeout.
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
        return false;
    }
    // For statements whose rows, if any, are not wanted. The reset leaves the statement ready to
    // be bound again, which the loops in CountIfUncounted use.
    void Run() {
        Step();
        Reset();
    }
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter left
    // unbound next time is then NULL and not the previous row's value.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const {
        // Read as a blob, text and recordings both come back byte for byte, zeros included. The
        // pointer is null for NULL and for an empty blob, and both become an empty string. SQLite
        // owns the memory until the next step, hence the copy.
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }

  private:
    // The statements both stores share name their parameters $1, $2, ...,
    // which SQLite numbers in the order they first appear: found by name.
    int Slot(int index) const {
        // In the daily RankCountsSql the names first appear as $1, $2, $3, $6, $4, $5, so SQLite
        // numbers $6 as 4, and binding by plain index would mix up the values. Statements written
        // with ? or ?1 use the index as it is. A name the statement lacks gives 0, which the bind
        // refuses and Check turns into an exception.
        const char* first = sqlite3_bind_parameter_name(stmt_, 1);
        if (first == nullptr || first[0] != '$')
            return index;
        return sqlite3_bind_parameter_index(stmt_, ("$" + std::to_string(index)).c_str());
    }
    void Check(int rc) {
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Lets RunFromRow read the statement's current row. It holds a reference, so the statement must
// outlive it and must not be stepped while the row is being read.
class Row : public RunRow {
  public:
    explicit Row(const Statement& s) : s_(s) {}
    bool IsNull(int column) const override { return s_.IsNull(column); }
    std::string Text(int column) const override { return s_.Text(column); }
    int64_t Number(int column) const override { return s_.Int(column); }

  private:
    const Statement& s_;
};

// Call it only after Step returned true, on a statement that selects RunColumnList() from its
// first column on.
BoardRun RunFrom(const Statement& s) {
    return RunFromRow(Row(s));
}

class SqliteStore : public BoardStore {
  public:
    explicit SqliteStore(const std::string& path) : path_(path) {
        db_ = Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Write-ahead logging comes first because the checkpoint scheme below depends on it; the
        // hook reports the length of that log.
        Exec("PRAGMA journal_mode=WAL");
        // In this mode a commit does not wait for a disk sync. A power loss can take back the
        // latest commits but does not damage the file.
        Exec("PRAGMA synchronous=NORMAL");
        // SQLite enforces foreign keys only on connections that ask for it.
        Exec("PRAGMA foreign_keys=ON");
        // A submission's work touches a few pages of each index of runs,
        // anywhere in them: with the pages mapped and a cache of some size,
        // that costs about the same at a million runs as at none.
        Exec("PRAGMA cache_size=-32768");
        // 1 GB in bytes. The negative cache size above counts in KB instead of pages, so it is 32
        // MB.
        Exec("PRAGMA mmap_size=1073741824");
        // Migrations first: the counting reads and fills tables that must exist by then.
        Migrate();
        CountIfUncounted();
        // No create flag: the first connection has made the file by now.
        checkpointDb_ = Open(SQLITE_OPEN_READWRITE);
        // The same durability as the writer's: the log synced before it is
        // copied, the file after.
        char* error = nullptr;
        sqlite3_exec(checkpointDb_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, &error);
        sqlite3_free(error);
        checkpointer_ = std::thread([this] { Checkpoints(); });
        // Setting this hook replaces SQLite's automatic checkpoint, so from here on Committed
        // alone decides when the log is copied. It comes last so that the thread and its
        // connection exist before a commit can ask for them.
        sqlite3_wal_hook(db_, &SqliteStore::Committed, this);
    }
    ~SqliteStore() override {
        // The hook goes first, so nothing asks for a checkpoint from a thread that is ending.
        sqlite3_wal_hook(db_, nullptr, nullptr);
        {
            // Set under the lock, or the thread could test the flag, miss the wake-up and sleep
            // on, and the join would never return.
            std::lock_guard<std::mutex> lock(checkpointMutex_);
            stopping_ = true;
        }
        checkpointWake_.notify_all();
        // A checkpoint under way finishes before this returns, and only then may its connection be
        // closed.
        checkpointer_.join();
        sqlite3_close(checkpointDb_);
        sqlite3_close(db_);  // the last connection: it checkpoints the rest
    }

    std::string Kind() const override { return "sqlite"; }

    void AddSession(const BoardSession& session) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "INSERT INTO sessions (token, created_ms, expires_ms) VALUES (?, ?, ?)");
        s.Bind(1, session.token).Bind(2, session.createdMs).Bind(3, session.expiresMs).Run();
    }

    // The expiry is handed back, not tested: an expired session is still found until Sweep deletes
    // it.
    std::optional<BoardSession> FindSession(const std::string& token) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_,
                    "SELECT token, created_ms, expires_ms, used FROM sessions WHERE token = ?");
        s.Bind(1, token);
        if (!s.Step())
            return std::nullopt;
        return BoardSession{s.Text(0), s.Int(1), s.Int(2), s.Int(3) != 0};
    }

    std::optional<BoardRun> RunById(const std::string& id) override {
        Reader db(*this);
        return RunWhere(db, "id", id);
    }

    std::optional<BoardRun> RunByHash(const std::string& hash) override {
        Reader db(*this);
        return RunWhere(db, "hash", hash);
    }

    // A run without a fingerprint has NULL in this column, which equals nothing, so such runs are
    // not found here.
    std::optional<BoardRun> RunByFingerprint(const std::string& fingerprint) override {
        Reader db(*this);
        return RunWhere(db, "fingerprint", fingerprint);
    }

    std::optional<std::string> Recording(const std::string& id) override {
        Reader db(*this);
        Statement s(db, "SELECT bytes FROM recordings WHERE run_id = ?");
        s.Bind(1, id);
        if (!s.Step())
            return std::nullopt;
        return s.Text(0);
    }

    // Stores a run with its recording and rank counts, or returns the run already stored for the
    // same hash or fingerprint. Callers must go on with the returned run: its id may be that of an
    // earlier one, and its pace may have been lowered.
    BoardRun AddRun(const BoardRun& given, const std::string& recording,
                    const std::string& session) override {
        std::lock_guard<std::mutex> lock(mutex_);
        BoardRun run = given;
        run.playedDay = PlayedDayOf(run.acceptedMs);
        // IMMEDIATE takes the write lock at once, so no other process can add the same run between
        // the lookups and the insert.
        Exec("BEGIN IMMEDIATE");
        try {
            auto existing = RunWhere(db_, "hash", run.hash);
            if (!existing && !run.fingerprint.empty())
                existing = RunWhere(db_, "fingerprint", run.fingerprint);
            if (existing) {
                // Nothing was changed, but the transaction must still end, or the next BEGIN on
                // this connection would fail.
                Exec("COMMIT");
                return *existing;
            }
            // A session proves the pace of one run only.
            if (run.pace == "checked") {
                // The test and the mark are one statement. The first run with a token changes one
                // row; a second run with it, or an unknown token, changes none and is stored as
                // unchecked. This has to come before the insert, which writes the pace.
                Statement use(db_, "UPDATE sessions SET used = 1 WHERE token = ? AND used = 0");
                use.Bind(1, session).Run();
                if (sqlite3_changes(db_) != 1)
                    run.pace = "unchecked";
            }
            Statement add(db_, RunInsertSql().c_str());
            const std::vector<RunCell> cells = RunCells(run);
            // Cells count from 0 and parameters from 1, so cell 0 goes to $1.
            for (size_t k = 0; k < cells.size(); ++k)
                add.Bind(static_cast<int>(k + 1), cells[k]);
            add.Run();
            Statement bytes(db_, "INSERT INTO recordings (run_id, bytes) VALUES (?, ?)");
            bytes.Bind(1, run.id).Blob(2, recording).Run();
            // The same tables as in RankCounts::Add, and the two must stay alike. The counts are
            // raised in the run's own transaction; otherwise a failure in between would leave
            // every later rank off by one.
            for (const bool inDay : {false, true}) {
                if (inDay && !run.day)
                    continue;
                const std::string board = RankBoardOf(run.day, inDay);
                Statement score(db_, ScoreCountAddSql().c_str());
                score.Bind(1, run.mode).Bind(2, board).Bind(3, run.score).Run();
                Statement nodes(db_, RankNodesAddSql(run.score).c_str());
                nodes.Bind(1, run.mode).Bind(2, board).Run();
            }
            Exec("COMMIT");
        } catch (...) {
            // The statements of the try block are finalized before this runs, since unwinding
            // destroys them first.
            Exec("ROLLBACK");
            throw;
        }
        return run;
    }

    // Ranks from the kept counts instead of counting the runs above. The run must already be
    // stored, because RankFromCounts takes one off its score's count for the run itself.
    int64_t RankOf(const BoardRun& run, bool inDay) override {
        Reader db(*this);
        Statement s(db, RankCountsSql(run.score, inDay).c_str());
        s.Bind(1, run.mode).Bind(2, RankBoardOf(run.day, inDay)).Bind(3, run.score);
        s.Bind(4, run.acceptedMs).Bind(5, run.id);
        if (inDay)
            s.Bind(6, run.day.value_or(""));
        // The statement is a SELECT of five subqueries without a FROM, so it gives exactly one row
        // and the result needs no test.
        s.Step();
        return RankFromCounts(s.Int(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4));
    }

    // Counts one by one, but no further than atMost: with atMost 100, an answer of 100 means 100
    // or more. For the table by played day, run.playedDay must be filled, as it is in runs that
    // AddRun or a lookup returned.
    int64_t RunsAbove(const BoardRun& run, RunTable table, int64_t atMost) override {
        Reader db(*this);
        Statement s(db, RunsAboveSql(table).c_str());
        s.Bind(1, run.mode).Bind(2, run.score).Bind(3, run.acceptedMs).Bind(4, run.id);
        s.Bind(5, atMost);
        if (table != RunTable::kAllTime)
            s.Bind(6, table == RunTable::kDaily ? run.day.value_or("") : run.playedDay);
        s.Step();
        return s.Int(0);
    }

    std::vector<BoardRun> Table(const std::string& mode, RunTable table, const std::string& day,
                                int limit) override {
        Reader db(*this);
        Statement s(db, TableSql(table).c_str());
        s.Bind(1, mode).Bind(2, static_cast<int64_t>(limit));
        // The all-time statement has no $3, and binding one would throw, so day is ignored there.
        if (table != RunTable::kAllTime)
            s.Bind(3, day);
        std::vector<BoardRun> runs;
        while (s.Step())
            runs.push_back(RunFrom(s));
        return runs;
    }

    // The first candidate stored under a name wins: the insert does nothing if the name exists,
    // and the read back gives every caller the same value, also when two processes start together.
    std::string Secret(const std::string& name, const std::string& candidate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement add(db_,
                      "INSERT INTO secrets (name, value) VALUES (?, ?) ON CONFLICT DO NOTHING");
        add.Bind(1, name).Bind(2, candidate).Run();
        Statement s(db_, "SELECT value FROM secrets WHERE name = ?");
        s.Bind(1, name);
        if (!s.Step())
            throw std::runtime_error("sqlite: the secret " + name + " vanished");
        return s.Text(0);
    }

    // Pages through the runs oldest first: pass the last run of one page as after to get the next.
    // With runs (100, a), (100, b), (200, c) and a limit of 2, the second call starts after (100,
    // b) and returns c. Comparing time and id together keeps runs of the same millisecond from
    // being skipped or repeated.
    std::vector<BoardRun> RunsWithRecording(int64_t beforeMs, const std::optional<BoardRun>& after,
                                            int limit) override {
        Reader db(*this);
        Statement s(db, ("SELECT " + RunColumnList() +
                         " FROM runs WHERE has_recording = 1 AND accepted_ms < ?1 AND"
                         " (accepted_ms > ?2 OR (accepted_ms = ?2 AND id > ?3))"
                         " ORDER BY accepted_ms, id LIMIT ?4")
                            .c_str());
        // Without after, -1 lies below every time since 1970, so the first page starts at the
        // oldest run.
        s.Bind(1, beforeMs).Bind(2, after ? after->acceptedMs : int64_t{-1});
        s.Bind(3, after ? after->id : std::string()).Bind(4, static_cast<int64_t>(limit));
        std::vector<BoardRun> runs;
        while (s.Step())
            runs.push_back(RunFrom(s));
        return runs;
    }

    // The run and its rank counts stay. One transaction covers both statements, so has_recording
    // does not claim bytes that are gone.
    void DropRecording(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            Statement drop(db_, "DELETE FROM recordings WHERE run_id = ?");
            drop.Bind(1, id).Run();
            Statement mark(db_, "UPDATE runs SET has_recording = 0 WHERE id = ?");
            mark.Bind(1, id).Run();
            Exec("COMMIT");
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
    }

    // The lookup, the limits and the insert share one transaction, so two submissions cannot both
    // take the last free place. An outcome that adds nothing commits as well.
    QueuedJob QueueJob(const BoardJob& job, const JobLimits& limits, int64_t nowMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            QueuedJob q = QueueLocked(job, limits, nowMs);
            Exec("COMMIT");
            return q;
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
    }

    void LeaveJob(int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Its last waiter takes a job nobody plays yet with it, and its
        // pages are free for the next job's body: the file does not grow.
        Statement drop(db_, "DELETE FROM jobs WHERE id = ? AND state = 'queued' AND waiters <= 1");
        drop.Bind(1, id).Run();
        // No row deleted means that others still wait, or that the job is taken or done. A queued
        // job with two waiters drops to one on the first call and is deleted on the second.
        if (sqlite3_changes(db_) == 0) {
            Statement leave(db_,
                            "UPDATE jobs SET waiters = waiters - 1 WHERE id = ? AND waiters > 0");
            leave.Bind(1, id).Run();
        }
    }

    // Hands out the oldest job that is queued, or that was taken before staleBeforeMs and never
    // finished, as when its worker died. An overdue job has a lower id than later ones, so it
    // comes before them. The new taken_ms restarts its time.
    std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            Statement s(db_,
                        "SELECT id, hash, session, received_ms, recording, name, client FROM jobs"
                        " WHERE state = 'queued' OR (state = 'taken' AND taken_ms < ?)"
                        " ORDER BY id LIMIT 1");
            s.Bind(1, staleBeforeMs);
            if (!s.Step()) {
                Exec("COMMIT");
                return std::nullopt;
            }
            // The values fill BoardJob's fields in order, so the select list must keep that order.
            BoardJob job{s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4), s.Text(5), s.Text(6)};
            Statement take(db_, "UPDATE jobs SET state = 'taken', taken_ms = ? WHERE id = ?");
            take.Bind(1, nowMs).Bind(2, job.id).Run();
            Exec("COMMIT");
            return job;
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
    }

    // The row stays as done, so that CollectAnswers can fetch the answer, the same hash can be
    // answered without playing again, and QueueLocked can add up the client's CPU time. If the job
    // is gone, nothing changes.
    void FinishJob(int64_t id, const BoardAnswer& answer, int64_t cpuMs, int64_t nowMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The recording is not needed any more: an accepted one is in recordings.
        Statement s(db_,
                    "UPDATE jobs SET state = 'done', status = ?, answer = ?, recording = x'',"
                    " cpu_ms = ?, finished_ms = ? WHERE id = ?");
        s.Bind(1, static_cast<int64_t>(answer.status)).Bind(2, answer.body).Bind(3, cpuMs);
        s.Bind(4, nowMs).Bind(5, id).Run();
    }

    // Ids that are unknown or not done yet are left out, so the result may be shorter than ids and
    // each answer carries its own id.
    std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        Statement find(db_, "SELECT status, answer FROM jobs WHERE id = ? AND state = 'done'");
        for (const int64_t id : ids) {
            find.Bind(1, id);
            if (find.Step())
                answers.push_back({id, {static_cast<int>(find.Int(0)), find.Text(1)}});
            find.Reset();
        }
        return answers;
    }

    // Counts taken jobs as well as queued ones.
    int64_t QueueDepth() override {
        Reader db(*this);
        Statement s(db, "SELECT COUNT(*) FROM jobs WHERE state != 'done'");
        s.Step();
        return s.Int(0);
    }

    // Waiting and taken jobs are never swept. Keep beforeMs at least 60000 ms in the past:
    // QueueLocked reads finished jobs that far back for a client's CPU time.
    void SweepJobs(int64_t beforeMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement jobs(db_, "DELETE FROM jobs WHERE state = 'done' AND finished_ms < ?");
        jobs.Bind(1, beforeMs).Run();
    }

    void Sweep(int64_t beforeMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement sessions(db_, "DELETE FROM sessions WHERE expires_ms < ?");
        sessions.Bind(1, beforeMs).Run();
    }

    // Empty text means the store answered; otherwise it is the error's message. Like other reads
    // it first waits for mutex_, so a long write delays it.
    std::string Ping(int timeoutMs) override {
        (void)timeoutMs;  // a local file: it answers or fails at once
        try {
            Reader db(*this);
            Statement s(db, "SELECT COUNT(*) FROM schema_migrations");
            s.Step();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

  private:
    // After every commit, with the log's length in pages.
    static int Committed(void* self, sqlite3* db, const char* name, int frames) {
        auto* store = static_cast<SqliteStore*>(self);
        // This runs inside the commit, on the committing thread, which already holds mutex_.
        std::unique_lock<std::mutex> lock(store->checkpointMutex_);
        if (frames >= kMostFrames) {
            // The thread's checkpoint ends first (it holds the log's
            // checkpoint lock); this one, with nothing written meanwhile,
            // copies all the rest, and the next commit starts the log again.
            store->checkpointWake_.wait(lock, [store] { return !store->checkpointing_; });
            // The result is not used: if the copy fails, the log is still over the limit and the
            // next commit tries again.
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            store->copied_ = 0;
            store->due_ = false;
            return SQLITE_OK;
        }
        if (frames < store->copied_)
            store->copied_ = 0;  // the log started again from its beginning
        // With 1200 pages copied, a log of 2100 has 900 left and wakes nobody; at 2200 it does.
        // due_ keeps further commits from asking again before the thread has started.
        if (frames - store->copied_ >= kCheckpointFrames && !store->due_) {
            store->due_ = true;
            store->checkpointWake_.notify_all();
        }
        return SQLITE_OK;
    }

    void Checkpoints() {
        std::unique_lock<std::mutex> lock(checkpointMutex_);
        for (;;) {
            checkpointWake_.wait(lock, [this] { return due_ || stopping_; });
            if (stopping_)
                return;
            // Cleared before the copy begins, so a commit during it can ask for another round.
            due_ = false;
            checkpointing_ = true;
            // Without the lock, commits can go through their hook while the pages are copied.
            lock.unlock();
            // Passive: it waits for nobody; what a commit adds meanwhile
            // waits for the next one. A failure is the next one's to retry.
            int frames = 0, copied = 0;
            const int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr,
                                                     SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
            lock.lock();
            checkpointing_ = false;
            // SQLite reports all pages of the log copied so far, not just those of this call, so
            // the value replaces the old one instead of being added.
            if (rc == SQLITE_OK)
                copied_ = copied;
            // Wakes a commit that waits in Committed for this checkpoint to end.
            checkpointWake_.notify_all();
        }
    }

    // Decides what becomes of a submission: join an unfinished job of the same hash, return a
    // stored answer, be refused, or be added. The caller must hold mutex_ and an open transaction.
    // The first two come before the limits, since they cost no new playback.
    QueuedJob QueueLocked(const BoardJob& job, const JobLimits& limits, int64_t nowMs) {
        QueuedJob q;
        Statement same(db_, "SELECT id, state, status, answer FROM jobs WHERE hash = ?");
        same.Bind(1, job.hash);
        if (same.Step()) {
            const int64_t id = same.Int(0);
            const std::string state = same.Text(1);
            if (state != "done") {
                Statement join(db_, "UPDATE jobs SET waiters = waiters + 1 WHERE id = ?");
                join.Bind(1, id).Run();
                q.kind = QueuedJob::Kind::Joined;
                q.id = id;
                return q;
            }
            // An answer below 500 is a verdict on the recording and holds for the same bytes
            // again, refusals included.
            if (same.Int(2) < 500) {
                q.kind = QueuedJob::Kind::Answered;
                q.id = id;
                q.answer = {static_cast<int>(same.Int(2)), same.Text(3)};
                return q;
            }
            // The server failed it, not the recording: play it again.
            same.Reset();
            // The old row must go before the insert below, so that the hash has one job; the new
            // one gets its own id and waiters.
            Statement drop(db_, "DELETE FROM jobs WHERE id = ?");
            drop.Bind(1, id).Run();
        }
        std::vector<std::pair<int64_t, int64_t>> spent;  // finished_ms, cpu_ms
        Statement cpu(db_,
                      "SELECT finished_ms, cpu_ms FROM jobs WHERE client = ? AND state = 'done'"
                      " AND finished_ms >= ? ORDER BY finished_ms");
        // The last minute, its start included: at nowMs 100000 a job finished at 40000 counts and
        // one at 39999 does not. Ordered by finish time, the list reaches BoundJob oldest first.
        cpu.Bind(1, job.client).Bind(2, nowMs - 60000);
        while (cpu.Step())
            spent.emplace_back(cpu.Int(0), cpu.Int(1));
        // A comparison is 1 or 0 in SQLite, so the sum counts this client's open jobs beside
        // everyone's. Over no rows SUM is NULL, hence the COALESCE.
        Statement counts(db_,
                         "SELECT COUNT(*), COALESCE(SUM(client = ?), 0) FROM jobs"
                         " WHERE state != 'done'");
        counts.Bind(1, job.client);
        counts.Step();
        // BoundJob weighs the open jobs and the CPU time spent against the limits. A kind other
        // than Added goes back to the caller as it is, and nothing is stored.
        q = BoundJob(counts.Int(0), counts.Int(1), spent, limits, nowMs);
        if (q.kind != QueuedJob::Kind::Added)
            return q;
        Statement add(db_,
                      "INSERT INTO jobs (hash, session, received_ms, recording, name, client)"
                      " VALUES (?, ?, ?, ?, ?, ?)");
        add.Bind(1, job.hash).Bind(2, job.session).Bind(3, job.receivedMs).Blob(4, job.recording);
        add.Bind(5, job.name).Bind(6, job.client).Run();
        // The id belongs to the last insert on this connection, and mutex_ keeps another thread's
        // insert from coming between.
        q.id = sqlite3_last_insert_rowid(db_);
        return q;
    }

    // Runs every statement in the text, so a migration may hold several. The message is copied
    // before its memory is freed.
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + why);
        }
    }

    // Reads share the writer's connection: one connection, one at a time.
    class Reader {
      public:
        // The mutex is not recursive: a method that already holds mutex_ must use db_ directly, as
        // AddRun does, or it would block itself. Declare the Reader before its statements, so that
        // they are finalized while the lock is still held.
        explicit Reader(SqliteStore& store) : lock_(store.mutex_), db_(store.db_) {}
        operator sqlite3*() const { return db_; }

      private:
        std::lock_guard<std::mutex> lock_;
        sqlite3* db_;
    };

    // NOMUTEX turns off SQLite's own locking of a connection, so two threads must never use one at
    // once: mutex_ sees to that for db_, and checkpointDb_ is left to its thread once that runs.
    sqlite3* Open(int flags) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            // A failed open can still leave a handle that has to be closed; closing null does
            // nothing.
            sqlite3_close(db);
            throw std::runtime_error(path_ + ": " + why);
        }
        // Waits up to five seconds for a lock held by another connection or process before a
        // statement fails as busy.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    // The column name becomes part of the SQL, so pass fixed names only; the value is bound. It
    // takes no lock itself, so it works under a Reader as well as inside AddRun's transaction.
    std::optional<BoardRun> RunWhere(sqlite3* db, const char* column, const std::string& value) {
        const std::string sql = "SELECT " + RunColumnList() + " FROM runs WHERE " + column + " = ?";
        Statement s(db, sql.c_str());
        s.Bind(1, value);
        if (!s.Step())
            return std::nullopt;
        return RunFrom(s);
    }

    void Migrate() {
        Exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY,"
            " applied_ms INTEGER NOT NULL)");
        for (const BoardMigration& m : BoardMigrations()) {
            // One transaction for each migration, opened before the check: two processes starting
            // together cannot both apply it, and a failure leaves neither its changes nor its
            // number. Earlier migrations stay applied.
            Exec("BEGIN IMMEDIATE");
            try {
                Statement seen(db_, "SELECT 1 FROM schema_migrations WHERE number = ?");
                seen.Bind(1, static_cast<int64_t>(m.number));
                if (!seen.Step()) {
                    Exec(m.sqlite.c_str());
                    Statement note(db_,
                                   "INSERT INTO schema_migrations (number, applied_ms)"
                                   " VALUES (?, CAST(strftime('%s','now') AS INTEGER) * 1000)");
                    note.Bind(1, static_cast<int64_t>(m.number)).Run();
                }
                Exec("COMMIT");
            } catch (...) {
                Exec("ROLLBACK");
                throw;
            }
        }
    }

    // A store of runs without their counts (made before they were kept)
    // counts them all once, so ranks hold from the first start on.
    void CountIfUncounted() {
        std::lock_guard<std::mutex> lock(mutex_);
        // All or nothing: a part of the counts left behind would make the next start take them for
        // complete and skip the counting.
        Exec("BEGIN IMMEDIATE");
        try {
            Statement runs(db_, "SELECT 1 FROM runs LIMIT 1");
            Statement counts(db_, "SELECT 1 FROM rank_counts LIMIT 1");
            // An empty store needs no counts, and one that has counts keeps them; adding to those
            // would count its runs twice.
            if (runs.Step() && !counts.Step()) {
                RankCounts all;
                Statement each(db_, "SELECT mode, day, score FROM runs");
                while (each.Step()) {
                    std::optional<std::string> day;
                    if (!each.IsNull(1))
                        day = each.Text(1);
                    all.Add(each.Text(0), day, static_cast<int32_t>(each.Int(2)));
                }
                Statement node(
                    db_, "INSERT INTO rank_counts (mode, board, node, n) VALUES (?, ?, ?, ?)");
                // The sums are made in memory first, so each node is inserted once with its final
                // number rather than raised run by run.
                for (const auto& [key, n] : all.nodes) {
                    node.Bind(1, std::get<0>(key)).Bind(2, std::get<1>(key));
                    node.Bind(3, std::get<2>(key)).Bind(4, n).Run();
                }
                Statement score(
                    db_, "INSERT INTO score_counts (mode, board, score, n) VALUES (?, ?, ?, ?)");
                for (const auto& [key, n] : all.scores) {
                    score.Bind(1, std::get<0>(key)).Bind(2, std::get<1>(key));
                    score.Bind(3, std::get<2>(key)).Bind(4, n).Run();
                }
            }
            Exec("COMMIT");
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
    }

    std::string path_;
    std::mutex mutex_;  // the writer's
    sqlite3* db_ = nullptr;

    sqlite3* checkpointDb_ = nullptr;  // the checkpointer's own connection
    std::thread checkpointer_;
    std::mutex checkpointMutex_;  // for what follows
    std::condition_variable checkpointWake_;
    // due_: a checkpoint is asked for and not yet begun; checkpointing_: one is running without
    // the lock; stopping_: the thread is to end, even if one is due.
    bool due_ = false, checkpointing_ = false, stopping_ = false;
    int copied_ = 0;  // of the log's pages, at the last checkpoint
};

}  // namespace

// Throws if the file cannot be opened or a migration fails; RunBoard prints the message and ends
// with status 1.
std::unique_ptr<BoardStore> OpenSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}
