// What the board keeps, and the one interface both databases implement, so
// the server and its tests run the same whatever is behind it. Times are
// milliseconds since 1970 UTC, taken by the server, never by a client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An accepted run: a verified game that entered a table.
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
};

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
};

// What a finished job answers its client.
struct BoardAnswer {
    int status = 0;
    std::string body;
};

class BoardStore {
  public:
    virtual ~BoardStore() = default;
    // "sqlite" or "postgresql".
    virtual std::string Kind() const = 0;

    virtual void AddSession(const BoardSession& session) = 0;
    virtual std::optional<BoardSession> FindSession(const std::string& token) = 0;

    virtual std::optional<BoardRun> RunById(const std::string& id) = 0;
    virtual std::optional<BoardRun> RunByHash(const std::string& hash) = 0;
    virtual std::optional<std::string> Recording(const std::string& id) = 0;
    // Stores run with its recording and marks its session used, or finds the
    // run already stored with the same hash: the stored run either way.
    virtual BoardRun AddRun(const BoardRun& run, const std::string& recording,
                            const std::string& session) = 0;
    // 1 + the runs of its table (the day's, when day is set) ranked above it.
    virtual int64_t RankOf(const BoardRun& run, bool inDay) = 0;
    // The best runs of a mode, of one day when day is not empty, best first.
    virtual std::vector<BoardRun> Table(const std::string& mode, const std::string& day,
                                        int limit) = 0;

    virtual int64_t AddJob(const BoardJob& job) = 0;
    // The oldest job nobody holds, or one whose holder has not finished it
    // since staleBeforeMs (a server that died); marked taken at nowMs.
    virtual std::optional<BoardJob> TakeJob(int64_t nowMs, int64_t staleBeforeMs) = 0;
    virtual void FinishJob(int64_t id, const BoardAnswer& answer) = 0;
    // The answers of those of ids that are finished, removed as they are read.
    virtual std::vector<std::pair<int64_t, BoardAnswer>> CollectAnswers(
        const std::vector<int64_t>& ids) = 0;
    // Forgets expired sessions and answers nobody collected.
    virtual void Sweep(int64_t beforeMs) = 0;
};

// Opens (and migrates) the store a --database value names: a PostgreSQL
// connection string ("postgresql://...", "postgres://..." or "host=... ")
// or a SQLite file name. Throws std::runtime_error with a message.
std::unique_ptr<BoardStore> OpenStore(const std::string& database);

// Whether the value names PostgreSQL.
bool IsPostgresDatabase(const std::string& database);
