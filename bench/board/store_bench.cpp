// What a submission costs the store as its tables grow: the store's whole
// part of one accepted run (the look-up of its bytes, its session, storing
// it with a 30 KB recording, its all-time and daily ranks) with 0, 100,000
// and 1,000,000 runs stored before, on SQLite and on PostgreSQL. The runs
// are put in with the database's own statements (fast), then the store is
// opened, which counts them as it would for a store made before the counts
// were kept (that time is reported too). Its ids, hashes and fingerprints
// are random hex of the board's own lengths, so that every index of runs
// takes each new run somewhere in its middle, as the board's do.
//
// Beside the real time of a round, the CPU of the thread that submits
// (the store's own threads, SQLite's checkpoints, left out) and of the
// whole process (with them): its system calls, the bytes it wrote and read
// and the pages it faulted in, each a submission, which a busy machine does
// not blur (for SQLite they are the store's own work: the write-ahead log,
// its checkpoints, pages not cached).
// Under callgrind, only the rounds count (bench/board/store_instructions.sh).
//   usage: store_bench [sqlite|postgresql ...] [--sizes 0,100000,1000000]
//          [--rounds 21]
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/store.h"
#include "tests/board/board_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kStart = 1797811200000;  // 2026-12-21 00:00 UTC
constexpr int kPerRound = 100;

// Random hex of the board's lengths: a run's id, the hash of its bytes,
// the fingerprint of its game.
constexpr int kIdDigits = 16, kHashDigits = 64, kFingerprintDigits = 32;

// Runs over 30 days, one in ten a daily one, scores up to 100,000, their
// recordings dropped (as retention leaves most runs): the store's size
// then is what a run costs beside its recording.
std::string FillSql(const std::string& kind, int64_t count) {
    const std::string n = std::to_string(count);
    const std::string start = std::to_string(kStart);
    if (kind == "sqlite") {
        return "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < " + n +
               " - 1) INSERT INTO runs SELECT lower(hex(randomblob(8))),"
               " lower(hex(randomblob(32))),"
               " CASE i % 2 WHEN 0 THEN 'classic' ELSE 'one-screen' END,"
               " (i * 7919) % 100000, 'Ace',"
               " CASE WHEN i % 10 = 0 THEN strftime('%Y-%m-%d', (" +
               start +
               " / 1000) + (i % 30) * 86400, 'unixepoch') END,"
               " 'unchecked', " +
               start +
               " - 30 * 86400000 + i, '1.0.0', 0, 10000, lower(hex(randomblob(16))),"
               " strftime('%Y-%m-%d', (" +
               start +
               " / 1000) + (i % 30) * 86400, 'unixepoch'), 0"
               " FROM k;";
    }
    return "INSERT INTO runs SELECT substr(md5(random()::text), 1, 16),"
           " md5(random()::text) || md5(random()::text),"
           " CASE i % 2 WHEN 0 THEN 'classic' ELSE 'one-screen' END, (i * 7919) % 100000, 'Ace',"
           " CASE WHEN i % 10 = 0 THEN to_char(to_timestamp(" +
           start +
           " / 1000 + (i % 30) * 86400) AT TIME ZONE 'UTC', 'YYYY-MM-DD') END,"
           " 'unchecked', " +
           start +
           " - 30::bigint * 86400000 + i, '1.0.0', 0, 10000, md5(random()::text),"
           " to_char(to_timestamp(" +
           start +
           " / 1000 + (i % 30) * 86400) AT TIME ZONE 'UTC',"
           " 'YYYY-MM-DD'), 0 FROM generate_series(0::bigint, " +
           n + " - 1) AS i;";
}

void Raw(const std::string& kind, const std::string& database, const std::string& sql) {
    if (kind == "sqlite") {
        sqlite3* db = nullptr;
        char* error = nullptr;
        if (sqlite3_open(database.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            throw std::runtime_error(error ? error : "sqlite");
        sqlite3_close(db);
        return;
    }
    PGconn* c = PQconnectdb(database.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(why);
}

// Bytes the database takes, of its tables, indexes and counts.
double StoreBytes(const std::string& kind, const std::string& database) {
    if (kind == "sqlite") {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        double bytes = 0;
        if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(
                db, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()",
                -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            bytes = static_cast<double>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return bytes;
    }
    PGconn* c = PQconnectdb(database.c_str());
    PGresult* r = PQexec(c, "SELECT pg_database_size(current_database())");
    const double bytes = PQresultStatus(r) == PGRES_TUPLES_OK ? std::stod(PQgetvalue(r, 0, 0)) : 0;
    PQclear(r);
    PQfinish(c);
    return bytes;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the process has done so far, of the kinds a round reports.
struct Work {
    double wall = 0, cpu = 0, kernel = 0, submitter = 0;  // seconds
    double calls = 0, written = 0, read = 0, faults = 0;

    static Work Now() {
        Work w;
        w.wall = Seconds(Clock::now().time_since_epoch());
        w.cpu = CpuSeconds();
        w.submitter = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        // Every read and write system call of a file with the bytes they
        // moved (libpq's send and recv on its socket are not among them).
        if (FILE* io = std::fopen("/proc/self/io", "r")) {
            char key[32];
            double value = 0;
            double reads = 0, writes = 0;
            while (std::fscanf(io, "%31[^:]: %lf\n", key, &value) == 2) {
                if (std::strcmp(key, "rchar") == 0)
                    w.read = value;
                else if (std::strcmp(key, "wchar") == 0)
                    w.written = value;
                else if (std::strcmp(key, "syscr") == 0)
                    reads = value;
                else if (std::strcmp(key, "syscw") == 0)
                    writes = value;
            }
            std::fclose(io);
            w.calls = reads + writes;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        w.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
        w.kernel = static_cast<double>(usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
        return w;
    }
};

struct Sized {
    int64_t size = 0;
    std::string database;
    fs::path folder;
    std::unique_ptr<BoardStore> store;
    double filled = 0, counted = 0, bytes = 0;
    // A submission's, each round.
    std::vector<double> wallMs, cpuMs, kernelMs, submitterMs, calls, kbWritten, kbRead, faults;
    int n = 0;
    std::mt19937 random;
};

void Fill(const std::string& kind, Sized& s) {
    if (kind == "sqlite") {
        s.folder = fs::temp_directory_path() /
                   ("store-bench-" + std::to_string(getpid()) + "-" + std::to_string(s.size));
        fs::create_directories(s.folder);
        s.database = (s.folder / "board.sqlite").string();
    } else {
        std::string why;
        s.database = board_test::FreshPostgresDatabase(why);
        if (s.database.empty())
            throw std::runtime_error(why);
    }
    OpenStore(s.database).reset();  // the schema
    const auto filling = Clock::now();
    if (s.size > 0)
        Raw(kind, s.database, FillSql(kind, s.size));
    s.filled = Seconds(Clock::now() - filling);
    const auto opening = Clock::now();
    s.store = OpenStore(s.database);
    s.counted = Seconds(Clock::now() - opening);
    s.bytes = StoreBytes(kind, s.database);
    s.random.seed(static_cast<uint32_t>(s.size + 1));
}

std::string Hex(std::mt19937& random, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<size_t>(digits), '0');
    for (char& c : text)
        c = kDigits[random() % 16];
    return text;
}

// Not inlined, so that callgrind can count it alone (--toggle-collect).
[[gnu::noinline]] void Submit(BoardStore& store, const BoardRun& run) {
    static const std::string recording(30000, 'r');
    // The store's part of a submission, in the order the board asks.
    if (store.RunByHash(run.hash))
        throw std::runtime_error("a fresh hash was found");
    store.FindSession("no-such-session");
    const BoardRun stored = store.AddRun(run, recording, "");
    store.RankOf(stored, false);
    if (stored.day)
        store.RankOf(stored, true);
}

void Round(Sized& s) {
    std::vector<BoardRun> runs(kPerRound);
    for (BoardRun& run : runs) {
        run.id = Hex(s.random, kIdDigits);
        run.hash = Hex(s.random, kHashDigits);
        run.fingerprint = Hex(s.random, kFingerprintDigits);
        run.mode = s.n % 2 ? "one-screen" : "classic";
        run.score = static_cast<int32_t>(s.random() % 100000);
        run.name = "Ace";
        if (s.n % 2 == 0)
            run.day = "2026-12-21";
        run.pace = "unchecked";
        run.acceptedMs = kStart + 3600000 + s.n;
        run.version = "1.0.0";
        ++s.n;
    }
    const Work before = Work::Now();
    for (const BoardRun& run : runs)
        Submit(*s.store, run);
    const Work after = Work::Now();
    s.wallMs.push_back((after.wall - before.wall) / kPerRound * 1e3);
    s.cpuMs.push_back((after.cpu - before.cpu) / kPerRound * 1e3);
    s.submitterMs.push_back((after.submitter - before.submitter) / kPerRound * 1e3);
    s.kernelMs.push_back((after.kernel - before.kernel) / kPerRound * 1e3);
    s.calls.push_back((after.calls - before.calls) / kPerRound);
    s.kbWritten.push_back((after.written - before.written) / kPerRound / 1024);
    s.kbRead.push_back((after.read - before.read) / kPerRound / 1024);
    s.faults.push_back((after.faults - before.faults) / kPerRound);
}

// "median (lowest–highest)" of the rounds.
std::string Spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char text[96];
    const std::string f = std::string(format) + " (" + format + "–" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), v[v.size() / 2], v.front(), v.back());
    return text;
}

// The sizes' rounds interleaved, so that the machine's other work weighs
// on each alike.
void Measure(const std::string& kind, const std::vector<int64_t>& sizes, int rounds) {
    std::vector<Sized> all(sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) {
        all[k].size = sizes[k];
        Fill(kind, all[k]);
    }
    for (int round = 0; round < rounds; ++round)
        for (Sized& s : all)
            Round(s);
    for (Sized& s : all) {
        const std::string perRun =
            s.size > 0 ? std::to_string(static_cast<int64_t>(s.bytes) / s.size) : "";
        std::printf(
            "| %s | %lld | %s | %s | %s | %s | %s | %s | %s | %s | %.1f s | %.1f s | %s |\n",
            kind.c_str(), static_cast<long long>(s.size), Spread(s.wallMs, "%.3f").c_str(),
            Spread(s.submitterMs, "%.3f").c_str(), Spread(s.cpuMs, "%.3f").c_str(),
            Spread(s.kernelMs, "%.3f").c_str(), Spread(s.calls, "%.1f").c_str(),
            Spread(s.kbWritten, "%.1f").c_str(), Spread(s.kbRead, "%.1f").c_str(),
            Spread(s.faults, "%.1f").c_str(), s.filled, s.counted, perRun.c_str());
        s.store.reset();
        std::error_code ec;
        if (!s.folder.empty())
            fs::remove_all(s.folder, ec);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> kinds;
    std::vector<int64_t> sizes = {0, 100000, 1000000};
    int rounds = 21;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rounds") == 0 && k + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++k]));
            continue;
        }
        if (std::strcmp(argv[k], "--sizes") == 0 && k + 1 < argc) {
            sizes.clear();
            std::string list = argv[++k];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                sizes.push_back(std::stoll(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else {
            kinds.emplace_back(argv[k]);
        }
    }
    if (kinds.empty())
        kinds = {"sqlite", "postgresql"};
    std::printf(
        "Medians of %d rounds of %d submissions (lowest–highest round), each a submission:\n\n"
        "| Store | Runs before | ms | ms of the submitting thread's CPU | ms of this process's CPU "
        "|"
        " of which in the kernel | system calls (read, write) | KB written | KB read |"
        " pages faulted in | filled in | counted at open in | bytes a run |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
        rounds, kPerRound);
    try {
        for (const std::string& kind : kinds)
            Measure(kind, sizes, rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
