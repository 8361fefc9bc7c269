/*
 * Holds the database schema as a list of numbered steps, each with one script for SQLite and one
 * for PostgreSQL. The first step creates the tables for sessions, runs, recordings and jobs, and
 * the later ones alter those tables, so a step works only on a database that has had the steps
 * before it. Each script is several statements in one string and must be run to its end. The two
 * scripts of a step have to leave the same tables and columns behind, since the board's data has
 * one shape whichever database holds it.
 */
#include "board/migrations.h"

// The two dialects differ where their types do. Times are milliseconds since 1970, far beyond
// PostgreSQL's 32-bit INTEGER, so they are BIGINT there, while an INTEGER in SQLite holds 64 bits.
// A score is INTEGER in both, which limits it to 32 bits in PostgreSQL. SQLite adds one column per
// ALTER TABLE, so step 3 needs four statements where PostgreSQL takes one. A column added as NOT
// NULL needs its default, because the table may already have rows.
const std::vector<BoardMigration>& BoardMigrations() {
    // Order matters inside a script. Step 2 fills played_day from accepted_ms by whole seconds in
    // UTC: 86400000 becomes 86400 and then 1970-01-02. Older runs keep a NULL fingerprint, and its
    // unique index allows many of those. Step 3 first deletes all but the newest job of each hash,
    // so of jobs 3 and 7 with one hash only 7 stays; with both left, the unique index on hash
    // could not be created. Jobs already done take taken_ms as their finishing time, since the
    // real one was not recorded.
    static const std::vector<BoardMigration> steps = {
        {1,
         // SQLite
         "CREATE TABLE sessions (token TEXT PRIMARY KEY, created_ms INTEGER NOT NULL,"
         " expires_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE runs (id TEXT PRIMARY KEY, hash TEXT NOT NULL UNIQUE, mode TEXT NOT NULL,"
         " score INTEGER NOT NULL, name TEXT NOT NULL, day TEXT, pace TEXT NOT NULL,"
         " accepted_ms INTEGER NOT NULL, version TEXT NOT NULL, seed INTEGER NOT NULL,"
         " span_ms INTEGER NOT NULL);"
         "CREATE INDEX runs_by_rank ON runs (mode, score DESC, accepted_ms, id);"
         "CREATE INDEX runs_by_day ON runs (mode, day, score DESC, accepted_ms, id);"
         "CREATE TABLE recordings (run_id TEXT PRIMARY KEY REFERENCES runs (id),"
         " bytes BLOB NOT NULL);"
         "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT NOT NULL,"
         " session TEXT NOT NULL, received_ms INTEGER NOT NULL, recording BLOB NOT NULL,"
         " state TEXT NOT NULL DEFAULT 'queued', taken_ms INTEGER, status INTEGER,"
         " answer TEXT);"
         "CREATE INDEX jobs_by_state ON jobs (state, id);",
         // PostgreSQL
         "CREATE TABLE sessions (token TEXT PRIMARY KEY, created_ms BIGINT NOT NULL,"
         " expires_ms BIGINT NOT NULL, used BOOLEAN NOT NULL DEFAULT FALSE);"
         "CREATE TABLE runs (id TEXT PRIMARY KEY, hash TEXT NOT NULL UNIQUE, mode TEXT NOT NULL,"
         " score INTEGER NOT NULL, name TEXT NOT NULL, day TEXT, pace TEXT NOT NULL,"
         " accepted_ms BIGINT NOT NULL, version TEXT NOT NULL, seed BIGINT NOT NULL,"
         " span_ms BIGINT NOT NULL);"
         "CREATE INDEX runs_by_rank ON runs (mode, score DESC, accepted_ms, id);"
         "CREATE INDEX runs_by_day ON runs (mode, day, score DESC, accepted_ms, id);"
         "CREATE TABLE recordings (run_id TEXT PRIMARY KEY REFERENCES runs (id),"
         " bytes BYTEA NOT NULL);"
         "CREATE TABLE jobs (id BIGSERIAL PRIMARY KEY, hash TEXT NOT NULL,"
         " session TEXT NOT NULL, received_ms BIGINT NOT NULL, recording BYTEA NOT NULL,"
         " state TEXT NOT NULL DEFAULT 'queued', taken_ms BIGINT, status INTEGER,"
         " answer TEXT);"
         "CREATE INDEX jobs_by_state ON jobs (state, id);"},
        {2,
         // SQLite. A run is the game it recorded (its fingerprint), ranks from
         // counts, and may lose its bytes to retention; the day a run was
         // played names a table of its own; the board keeps its secrets.
         // Only daily runs are in the daily index: one index less to write
         // for the others.
         "ALTER TABLE runs ADD COLUMN fingerprint TEXT;"
         "ALTER TABLE runs ADD COLUMN played_day TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE runs ADD COLUMN has_recording INTEGER NOT NULL DEFAULT 1;"
         "UPDATE runs SET played_day = strftime('%Y-%m-%d', accepted_ms / 1000, 'unixepoch');"
         "CREATE UNIQUE INDEX runs_by_fingerprint ON runs (fingerprint);"
         "DROP INDEX runs_by_day;"
         "CREATE INDEX runs_by_day ON runs (mode, day, score DESC, accepted_ms, id)"
         " WHERE day IS NOT NULL;"
         "CREATE INDEX runs_by_played ON runs (mode, played_day, score DESC, accepted_ms, id);"
         "CREATE INDEX runs_with_recording ON runs (accepted_ms, id) WHERE has_recording = 1;"
         "CREATE TABLE rank_counts (mode TEXT NOT NULL, board TEXT NOT NULL,"
         " node INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (mode, board, node))"
         " WITHOUT ROWID;"
         "CREATE TABLE score_counts (mode TEXT NOT NULL, board TEXT NOT NULL,"
         " score INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (mode, board, score))"
         " WITHOUT ROWID;"
         "CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "ALTER TABLE jobs ADD COLUMN name TEXT NOT NULL DEFAULT '';",
         // PostgreSQL
         "ALTER TABLE runs ADD COLUMN fingerprint TEXT;"
         "ALTER TABLE runs ADD COLUMN played_day TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE runs ADD COLUMN has_recording INTEGER NOT NULL DEFAULT 1;"
         "UPDATE runs SET played_day ="
         " to_char(to_timestamp(accepted_ms / 1000) AT TIME ZONE 'UTC', 'YYYY-MM-DD');"
         "CREATE UNIQUE INDEX runs_by_fingerprint ON runs (fingerprint);"
         "DROP INDEX runs_by_day;"
         "CREATE INDEX runs_by_day ON runs (mode, day, score DESC, accepted_ms, id)"
         " WHERE day IS NOT NULL;"
         "CREATE INDEX runs_by_played ON runs (mode, played_day, score DESC, accepted_ms, id);"
         "CREATE INDEX runs_with_recording ON runs (accepted_ms, id) WHERE has_recording = 1;"
         "CREATE TABLE rank_counts (mode TEXT NOT NULL, board TEXT NOT NULL,"
         " node BIGINT NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (mode, board, node));"
         "CREATE TABLE score_counts (mode TEXT NOT NULL, board TEXT NOT NULL,"
         " score INTEGER NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (mode, board, score));"
         "CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "ALTER TABLE jobs ADD COLUMN name TEXT NOT NULL DEFAULT '';"},
        // The queue bounded: one job per recording, each client's share and
        // CPU, and finished jobs kept a while as their bytes' verdicts.
        {3,
         "DELETE FROM jobs WHERE id NOT IN (SELECT MAX(id) FROM jobs GROUP BY hash);"
         "ALTER TABLE jobs ADD COLUMN client TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE jobs ADD COLUMN waiters INTEGER NOT NULL DEFAULT 1;"
         "ALTER TABLE jobs ADD COLUMN cpu_ms INTEGER NOT NULL DEFAULT 0;"
         "ALTER TABLE jobs ADD COLUMN finished_ms INTEGER;"
         "UPDATE jobs SET finished_ms = taken_ms WHERE state = 'done';"
         "CREATE UNIQUE INDEX jobs_by_hash ON jobs (hash);"
         "CREATE INDEX jobs_by_client ON jobs (client, state);"
         "CREATE INDEX jobs_by_finish ON jobs (finished_ms);",
         "DELETE FROM jobs WHERE id NOT IN (SELECT MAX(id) FROM jobs GROUP BY hash);"
         "ALTER TABLE jobs ADD COLUMN client TEXT NOT NULL DEFAULT '',"
         " ADD COLUMN waiters INTEGER NOT NULL DEFAULT 1,"
         " ADD COLUMN cpu_ms BIGINT NOT NULL DEFAULT 0, ADD COLUMN finished_ms BIGINT;"
         "UPDATE jobs SET finished_ms = taken_ms WHERE state = 'done';"
         "CREATE UNIQUE INDEX jobs_by_hash ON jobs (hash);"
         "CREATE INDEX jobs_by_client ON jobs (client, state);"
         "CREATE INDEX jobs_by_finish ON jobs (finished_ms);"},
    };
    // Built on the first call and kept until the program ends, so a reference to a step stays
    // valid. A new step goes at the end with the next number.
    return steps;
}
