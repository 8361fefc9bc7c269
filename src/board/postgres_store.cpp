#include "board/postgres_store.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "board/migrations.h"
#include "board/run_columns.h"

namespace {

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
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(r_, row, column),
                           static_cast<size_t>(PQgetlength(r_, row, column)));
    }
    int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }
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

Param Int(int64_t n) {
    return {std::to_string(n), false, false};
}

Param Null() {
    return {"", false, true};
}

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

class Connection {
  public:
    explicit Connection(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c_) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c_);
            PQfinish(c_);
            throw std::runtime_error("postgresql: " + why);
        }
        Run("SET client_min_messages = warning");
    }
    ~Connection() { PQfinish(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Broken() const { return PQstatus(c_) != CONNECTION_OK; }
    void Reset() { PQreset(c_); }

    // Rows come back as text, except binaryResult: as the stored bytes.
    std::unique_ptr<Result> Run(const std::string& sql, const std::vector<Param>& params = {},
                                bool binaryResult = false) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.null ? nullptr : p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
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

BoardRun RunFrom(const Result& r, int row) {
    return RunFromRow(Row(r, row));
}

class PostgresStore : public BoardStore {
  public:
    explicit PostgresStore(const std::string& conninfo) : conninfo_(conninfo) {
        Lease c(*this);
        Migrate(*c);
    }

    std::string Kind() const override { return "postgresql"; }

    void AddSession(const BoardSession& s) override {
        Lease c(*this);
        c->Run("INSERT INTO sessions (token, created_ms, expires_ms) VALUES ($1, $2, $3)",
               {Text(s.token), Int(s.createdMs), Int(s.expiresMs)});
    }

    std::optional<BoardSession> FindSession(const std::string& token) override {
        Lease c(*this);
        auto r = c->Run("SELECT token, created_ms, expires_ms, used FROM sessions WHERE token = $1",
                        {Text(token)});
        if (r->Rows() == 0)
            return std::nullopt;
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

    std::optional<std::string> Recording(const std::string& id) override {
        Lease c(*this);
        auto r = c->Run("SELECT bytes FROM recordings WHERE run_id = $1", {Text(id)}, true);
        if (r->Rows() == 0)
            return std::nullopt;
        return r->Text(0, 0);
    }

    BoardRun AddRun(const BoardRun& given, const std::string& recording,
                    const std::string& session) override {
        Lease c(*this);
        BoardRun run = given;
        run.playedDay = PlayedDayOf(run.acceptedMs);
        c->Run("BEGIN");
        try {
            if (run.pace == "checked") {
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
            try {
                c->Run("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        auto existing = RunWhere(*c, "hash", run.hash);
        if (!existing && !run.fingerprint.empty())
            existing = RunWhere(*c, "fingerprint", run.fingerprint);
        if (!existing)
            throw std::runtime_error("postgresql: a run vanished while it was stored");
        return *existing;
    }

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

    std::string Secret(const std::string& name, const std::string& candidate) override {
        Lease c(*this);
        c->Run("INSERT INTO secrets (name, value) VALUES ($1, $2) ON CONFLICT DO NOTHING",
               {Text(name), Text(candidate)});
        auto r = c->Run("SELECT value FROM secrets WHERE name = $1", {Text(name)});
        if (r->Rows() == 0)
            throw std::runtime_error("postgresql: the secret " + name + " vanished");
        return r->Text(0, 0);
    }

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

    int64_t AddJob(const BoardJob& job) override {
        Lease c(*this);
        auto r = c->Run(
            "INSERT INTO jobs (hash, session, received_ms, recording, name)"
            " VALUES ($1, $2, $3, $4, $5) RETURNING id",
            {Text(job.hash), Text(job.session), Int(job.receivedMs), Bytes(job.recording),
             Text(job.name)});
        return r->Int(0, 0);
    }

    std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) override {
        Lease c(*this);
        // One statement: the row is locked, skipped by every other server
        // looking at the same moment, and marked taken before it is unlocked.
        auto r = c->Run(
            "UPDATE jobs SET state = 'taken', taken_ms = $1 WHERE id = ("
            " SELECT id FROM jobs WHERE state = 'queued' OR (state = 'taken' AND taken_ms < $2)"
            " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
            " RETURNING id, hash, session, received_ms, recording, name",
            {Int(nowMs), Int(staleBeforeMs)}, true);
        if (r->Rows() == 0)
            return std::nullopt;
        BoardJob job;
        job.id = BigEndian(r->Text(0, 0));
        job.hash = r->Text(0, 1);
        job.session = r->Text(0, 2);
        job.receivedMs = BigEndian(r->Text(0, 3));
        job.recording = r->Text(0, 4);
        job.name = r->Text(0, 5);
        return job;
    }

    void FinishJob(int64_t id, const BoardAnswer& answer) override {
        Lease c(*this);
        c->Run(
            "UPDATE jobs SET state = 'done', status = $1, answer = $2, recording = ''::bytea"
            " WHERE id = $3",
            {Int(answer.status), Text(answer.body), Int(id)});
    }

    std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) override {
        std::string list = "{";
        for (size_t k = 0; k < ids.size(); ++k)
            list += (k ? "," : "") + std::to_string(ids[k]);
        list += "}";
        Lease c(*this);
        auto r = c->Run(
            "DELETE FROM jobs WHERE state = 'done' AND id = ANY($1::bigint[])"
            " RETURNING id, status, answer",
            {Text(list)});
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        for (int row = 0; row < r->Rows(); ++row)
            answers.push_back(
                {r->Int(row, 0), {static_cast<int>(r->Int(row, 1)), r->Text(row, 2)}});
        return answers;
    }

    void Sweep(int64_t beforeMs) override {
        Lease c(*this);
        c->Run("DELETE FROM jobs WHERE state = 'done' AND taken_ms < $1", {Int(beforeMs)});
        c->Run("DELETE FROM sessions WHERE expires_ms < $1", {Int(beforeMs)});
    }

  private:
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
                ++store.open_;
                lock.unlock();
                try {
                    c_ = std::make_unique<Connection>(store.conninfo_);
                } catch (...) {
                    std::lock_guard<std::mutex> again(store.mutex_);
                    --store.open_;
                    store.freed_.notify_one();
                    throw;
                }
            }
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
        for (const char b : bytes)
            n = n << 8 | static_cast<uint8_t>(b);
        return static_cast<int64_t>(n);
    }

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
        for (const auto& [key, n] : all.nodes)
            c.Run("INSERT INTO rank_counts (mode, board, node, n) VALUES ($1, $2, $3, $4)",
                  {Text(std::get<0>(key)), Text(std::get<1>(key)), Int(std::get<2>(key)), Int(n)});
        for (const auto& [key, n] : all.scores)
            c.Run("INSERT INTO score_counts (mode, board, score, n) VALUES ($1, $2, $3, $4)",
                  {Text(std::get<0>(key)), Text(std::get<1>(key)), Int(std::get<2>(key)), Int(n)});
    }

    std::string conninfo_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;
};

}  // namespace

std::unique_ptr<BoardStore> OpenPostgresStore(const std::string& conninfo) {
    return std::make_unique<PostgresStore>(conninfo);
}
