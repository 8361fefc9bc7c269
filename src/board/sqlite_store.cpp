/*
 * Keeps the board in SQLite over a single connection that the store's methods take turns on
 * through mutex_. A method locks, prepares a Statement, binds values and copies the rows out
 * before the lock is released. AddRun, TakeJob and each migration do several steps in one
 * immediate transaction, so other processes on the same file see them whole or not at all. A job
 * passes from AddJob through TakeJob and FinishJob to CollectAnswers, which deletes it; Sweep
 * removes finished jobs left behind.
 */
#include "board/sqlite_store.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "board/migrations.h"

namespace {

// One prepared statement, finalised with the object. A failed bind or step throws with SQLite's
// message. Binding numbers count from 1, column numbers from 0.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text) {
        // The length is given, so zero bytes do not end the text early. SQLITE_TRANSIENT makes
        // SQLite copy it at once, which lets RankOf bind a temporary string.
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Blob(int index, const std::string& bytes) {
        Check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& Null(int index) {
        Check(sqlite3_bind_null(stmt_, index));
        return *this;
    }
    // True while there is a row.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
        return false;
    }
    void Run() {
        Step();
        Reset();
    }
    void Reset() {
        // Resetting alone keeps the old bindings, so they are cleared as well.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const {
        // Reading as a blob keeps zero bytes in recordings. Both NULL and an empty blob give a
        // null pointer and so "", which is why RunFrom asks IsNull before it sets day.
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// RunFrom reads these by position, so a change of order here needs the same change there.
constexpr const char* kRunColumns =
    "id, hash, mode, score, name, day, pace, accepted_ms, version, seed, span_ms";

BoardRun RunFrom(const Statement& s) {
    BoardRun r;
    r.id = s.Text(0);
    r.hash = s.Text(1);
    r.mode = s.Text(2);
    r.score = static_cast<int32_t>(s.Int(3));
    r.name = s.Text(4);
    if (!s.IsNull(5))
        r.day = s.Text(5);
    r.pace = s.Text(6);
    r.acceptedMs = s.Int(7);
    r.version = s.Text(8);
    r.seed = static_cast<uint32_t>(s.Int(9));
    r.spanMs = s.Int(10);
    return r;
}

// mutex_ is not recursive, so a method that holds it must not call another public method that
// locks. Shared work sits in Exec and RunWhere, which take no lock and rely on the caller's.
class SqliteStore : public BoardStore {
  public:
    explicit SqliteStore(const std::string& path) : path_(path) {
        db_ = Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    std::string Kind() const override { return "sqlite"; }

    void AddSession(const BoardSession& session) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "INSERT INTO sessions (token, created_ms, expires_ms) VALUES (?, ?, ?)");
        s.Bind(1, session.token).Bind(2, session.createdMs).Bind(3, session.expiresMs).Run();
    }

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

    std::optional<std::string> Recording(const std::string& id) override {
        Reader db(*this);
        Statement s(db, "SELECT bytes FROM recordings WHERE run_id = ?");
        s.Bind(1, id);
        if (!s.Step())
            return std::nullopt;
        return s.Text(0);
    }

    BoardRun AddRun(const BoardRun& given, const std::string& recording,
                    const std::string& session) override {
        std::lock_guard<std::mutex> lock(mutex_);
        BoardRun run = given;
        // Taking the write lock at the start keeps another process from adding the same hash
        // between the lookup and the insert.
        Exec("BEGIN IMMEDIATE");
        try {
            // A duplicate returns before the session is touched, so sending a recording twice does
            // not use up a second session.
            if (auto existing = RunWhere(db_, "hash", run.hash)) {
                Exec("COMMIT");
                return *existing;
            }
            // A session proves the pace of one run only.
            if (run.pace == "checked") {
                Statement use(db_, "UPDATE sessions SET used = 1 WHERE token = ? AND used = 0");
                use.Bind(1, session).Run();
                // No row changes when the token is unknown or already used; the run is still
                // stored, but as "unchecked".
                if (sqlite3_changes(db_) != 1)
                    run.pace = "unchecked";
            }
            Statement add(db_,
                          "INSERT INTO runs (id, hash, mode, score, name, day, pace, accepted_ms,"
                          " version, seed, span_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            add.Bind(1, run.id).Bind(2, run.hash).Bind(3, run.mode).Bind(4, run.score);
            add.Bind(5, run.name);
            if (run.day)
                add.Bind(6, *run.day);
            else
                add.Null(6);
            add.Bind(7, run.pace).Bind(8, run.acceptedMs).Bind(9, run.version);
            add.Bind(10, static_cast<int64_t>(run.seed)).Bind(11, run.spanMs).Run();
            Statement bytes(db_, "INSERT INTO recordings (run_id, bytes) VALUES (?, ?)");
            bytes.Bind(1, run.id).Blob(2, recording).Run();
            Exec("COMMIT");
        } catch (...) {
            // This also takes back the mark on the session, so it can serve a later attempt.
            Exec("ROLLBACK");
            throw;
        }
        return run;
    }

    int64_t RankOf(const BoardRun& run, bool inDay) override {
        Reader db(*this);
        // Counts the runs that Table would list before this one: a higher score, then an earlier
        // time, then a smaller id. With scores 700, 500 and 500, the later 500 has two above it
        // and gets rank 3.
        const std::string sql = std::string("SELECT COUNT(*) FROM runs WHERE mode = ?1") +
                                (inDay ? " AND day = ?6" : "") +
                                " AND (score > ?2 OR (score = ?2 AND (accepted_ms < ?3 OR"
                                " (accepted_ms = ?3 AND id < ?4))))";
        Statement s(db, sql.c_str());
        s.Bind(1, run.mode).Bind(2, run.score).Bind(3, run.acceptedMs).Bind(4, run.id);
        // ?6 is bound only when the text contains it, since SQLite rejects a number beyond the
        // highest one in the statement.
        if (inDay)
            s.Bind(6, run.day.value_or(""));
        s.Step();
        return s.Int(0) + 1;
    }

    std::vector<BoardRun> Table(const std::string& mode, const std::string& day,
                                int limit) override {
        Reader db(*this);
        // Only fixed pieces are joined into the text, and id as the last key gives equal scores
        // and times a definite order. SQLite takes a negative limit as no limit.
        const std::string sql =
            std::string("SELECT ") + kRunColumns + " FROM runs WHERE mode = ?1" +
            (day.empty() ? "" : " AND day = ?3") + " ORDER BY score DESC, accepted_ms, id LIMIT ?2";
        Statement s(db_, sql.c_str());
        s.Bind(1, mode).Bind(2, static_cast<int64_t>(limit));
        if (!day.empty())
            s.Bind(3, day);
        std::vector<BoardRun> runs;
        while (s.Step())
            runs.push_back(RunFrom(s));
        return runs;
    }

    int64_t AddJob(const BoardJob& job) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_,
                    "INSERT INTO jobs (hash, session, received_ms, recording) VALUES (?, ?, ?, ?)");
        s.Bind(1, job.hash).Bind(2, job.session).Bind(3, job.receivedMs).Blob(4, job.recording);
        s.Run();
        // Read under the same lock as the insert, as another insert on this connection would
        // replace the value.
        return sqlite3_last_insert_rowid(db_);
    }

    std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Two servers cannot pick the same job, because the write lock is held from the choice to
        // the update.
        Exec("BEGIN IMMEDIATE");
        try {
            Statement s(db_,
                        "SELECT id, hash, session, received_ms, recording FROM jobs"
                        " WHERE state = 'queued' OR (state = 'taken' AND taken_ms < ?)"
                        " ORDER BY id LIMIT 1");
            // With staleBeforeMs at 60000, a job taken at 59999 is handed out again, and one taken
            // at 60000 is left with its holder.
            s.Bind(1, staleBeforeMs);
            if (!s.Step()) {
                Exec("COMMIT");
                return std::nullopt;
            }
            BoardJob job{s.Int(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4)};
            Statement take(db_, "UPDATE jobs SET state = 'taken', taken_ms = ? WHERE id = ?");
            take.Bind(1, nowMs).Bind(2, job.id).Run();
            Exec("COMMIT");
            return job;
        } catch (...) {
            Exec("ROLLBACK");
            throw;
        }
    }

    void FinishJob(int64_t id, const BoardAnswer& answer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The recording is not needed any more: an accepted one is in recordings.
        Statement s(db_,
                    "UPDATE jobs SET state = 'done', status = ?, answer = ?, recording = x''"
                    " WHERE id = ?");
        // taken_ms is left as it was, so Sweep measures a finished job's age from when it was
        // taken.
        s.Bind(1, static_cast<int64_t>(answer.status)).Bind(2, answer.body).Bind(3, id).Run();
    }

    std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        // Both statements are prepared once and reused for each id. An id not finished yet is left
        // out and stays in the table for a later call.
        Statement find(db_, "SELECT status, answer FROM jobs WHERE id = ? AND state = 'done'");
        Statement drop(db_, "DELETE FROM jobs WHERE id = ?");
        for (const int64_t id : ids) {
            find.Bind(1, id);
            const bool done = find.Step();
            if (done)
                answers.push_back({id, {static_cast<int>(find.Int(0)), find.Text(1)}});
            // The row has to be copied first, because a reset invalidates it, and without the
            // reset the next Bind would fail.
            find.Reset();
            if (done)
                drop.Bind(1, id).Run();
        }
        return answers;
    }

    void Sweep(int64_t beforeMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement jobs(db_, "DELETE FROM jobs WHERE state = 'done' AND taken_ms < ?");
        jobs.Bind(1, beforeMs).Run();
        Statement sessions(db_, "DELETE FROM sessions WHERE expires_ms < ?");
        sessions.Bind(1, beforeMs).Run();
    }

  private:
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
        // Must be declared before the Statement that uses it: locals are destroyed in reverse, so
        // the statement is finalised while the lock is still held.
        explicit Reader(SqliteStore& store) : lock_(store.mutex_), db_(store.db_) {}
        operator sqlite3*() const { return db_; }

      private:
        std::lock_guard<std::mutex> lock_;
        sqlite3* db_;
    };

    sqlite3* Open(int flags) {
        sqlite3* db = nullptr;
        // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so mutex_ has to
        // guard each use of it.
        if (sqlite3_open_v2(path_.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error(path_ + ": " + why);
        }
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    std::optional<BoardRun> RunWhere(sqlite3* db, const char* column, const std::string& value) {
        // column becomes part of the SQL, so it must be a fixed name like the "id" and "hash"
        // passed here; only value is bound.
        const std::string sql =
            std::string("SELECT ") + kRunColumns + " FROM runs WHERE " + column + " = ?";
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
            // Looking and applying share one transaction, so servers starting together do not
            // apply a migration twice, and a failed one is rolled back whole. Its SQL must not
            // begin a transaction, as one is already open.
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

    std::string path_;
    std::mutex mutex_;  // the writer's
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<BoardStore> OpenSqliteStore(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}
