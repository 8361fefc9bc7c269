/*
 * Gives board tests what they run against: options for the verifier, games recorded by the real
 * program, and stores that start empty. A recording is made by running the program in a folder of
 * its own through the shell, then playing it back for its span, and is kept for later calls with
 * the same arguments. PostgreSQL stores are databases in one throwaway cluster, started by the
 * first test that asks and stopped as the process ends; SQLite stores are numbered files in one
 * temporary folder. The cluster and the recordings are each reached under a mutex.
 */
#include "tests/board/board_support.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tests/support/game_copy.h"
#include "tests/support/score_files.h"
#include "tests/support/scripts.h"

namespace fs = std::filesystem;

namespace board_test {

const std::string kWinOneScreen = kOneScreenToTheBonus + NameTyped("aCE") + "tap Space\nwait 200\n";
const std::string kWinClassic =
    "wait 100\ntap Enter\nwait 200\ntap Space\nwait 33000\ntap Space\nwait 6000\ntap Space\n"
    "wait 300\ntype Bo\ntap Enter\nwait 300\ntap Space\nwait 200\n";
const std::string kLeftWithEsc = kOneScreenStart + "tap Space\nwait 1000\ntap Esc\nwait 300\n";
const char* const kFloorEnvironment = "PLIMBO_TEST_LEVEL=floor";

BoardOptions TestBoardOptions(const std::string& workDir) {
    BoardOptions o;
    o.verifier.program = TestGame();
    o.verifier.gameDir = GameFolder();
    o.verifier.workDir = workDir;
    o.verifier.environment = {kFloorEnvironment};
#if defined(PLIMBO_SANITIZED)
    // Zero means no limit of address space in a sandbox plan; a sanitizer such as AddressSanitizer
    // reserves far more of it than an RLIMIT_AS meant for a game would allow.
    o.verifier.memoryBytes = 0;
#endif
    // Read from the same binary that Record runs, so the accepted version follows the build.
    o.acceptedVersion = ProgramVersion(TestGame());
    return o;
}

std::string TestGame() {
    return PLIMBO_TEST_LEVEL_BINARY;
}

std::string GameFolder() {
    return PLIMBO_SOURCE_DIR;
}

namespace {

// Makes one shell word of s. Inside single quotes only the quote itself is special: it closes the
// word, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command's exit status, or 128 when the shell was ended by a signal or system returned -1;
// callers test only for 0.
int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
}

// Low tables, so every won game earns a place.

}  // namespace

// The reference stays good until the process ends: a map's nodes do not move and nothing is
// erased. The lock is held while the game runs, so two threads asking for the same game do not
// both make it. A failed run is kept too, with empty bytes, and is not tried again.
const Recorded& Record(const std::string& script, uint32_t seed, bool floorLevel) {
    static std::mutex mutex;
    static std::map<std::string, Recorded> made;
    std::lock_guard<std::mutex> lock(mutex);
    // Seed 7 on the floor level ends the key in "#7f", otherwise in "#7r". Digits and one letter
    // follow the last #, so a # within the script cannot make two keys alike.
    const std::string key = script + "#" + std::to_string(seed) + (floorLevel ? "f" : "r");
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    test_support::GameCopy folder;
    test_support::WriteBytes(folder / "script.txt", script);
    test_support::WriteBytes(folder / "data/scores.dat", LowScores());
    // Must exist before the run: TMPDIR=tmp is relative, and resolves here because the command
    // changes into this folder first.
    fs::create_directories(folder / "tmp");
    const std::string env = std::string("TMPDIR=tmp ") + (floorLevel ? kFloorEnvironment : "");
    const std::string cd = "cd " + Quote(folder.Path().string()) + " && " + env + " ";
    Recorded r;
    if (Shell(cd + Quote(TestGame()) + " --headless --seed " + std::to_string(seed) +
              " --script script.txt --record game.rec > /dev/null 2>&1") == 0) {
        r.bytes = test_support::ReadBytes(folder / "game.rec");
        // The exit status is ignored; the span is taken from whatever JSON was printed.
        Shell(cd + Quote(TestGame()) +
              " --headless --verdict-json --playback game.rec > verdict.txt 2>&1");
        const std::string out = test_support::ReadBytes(folder / "verdict.txt");
        // Error output is merged into the file, so words may come before the object.
        const size_t brace = out.find('{');
        if (brace != std::string::npos) {
            // With false as the last argument, bad JSON gives a discarded value instead of
            // throwing; it is no object, so the span keeps its default.
            const auto j = nlohmann::json::parse(out.substr(brace), nullptr, false);
            if (j.is_object())
                r.spanMs = j.value("span_ms", int64_t{0});
        }
    }
    return made.emplace(key, std::move(r)).first->second;
}

namespace {

// The cluster, started on first use and stopped when the tests end.
class Cluster {
  public:
    ~Cluster() {
        // The server is stopped, and waited for with -w, before its folder is removed under it.
        if (started_)
            Shell(As() + Quote(bin_ + "/pg_ctl") + " -D " + Quote(dir_ + "/data") +
                  " -m fast -w stop > /dev/null 2>&1");
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // "" with why set when it cannot start.
    std::string Start(std::string& why) {
        if (started_)
            return base_;
        // A failure is final for the process: later callers get the same words at once instead of
        // another slow attempt.
        if (!error_.empty()) {
            why = error_;
            return "";
        }
        // Newest first; the first version with an initdb is taken.
        for (const char* version : {"17", "16", "15", "14", "13"}) {
            const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
            if (fs::exists(bin + "/initdb")) {
                bin_ = bin;
                break;
            }
        }
        if (bin_.empty()) {
            error_ = why = "PostgreSQL's initdb is not installed (Debian's postgresql)";
            return "";
        }
        // mkdtemp writes the name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/board-pg-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error_ = why = "no temporary folder";
            return "";
        }
        dir_ = pattern;
        // initdb refuses root: the cluster belongs to nobody.
        if (geteuid() == 0 && chown(dir_.c_str(), 65534, 65534) != 0) {
            error_ = why = "cannot give the cluster's folder to nobody";
            return "";
        }
        // Trust authentication asks for no password, which is why the connection string carries
        // none.
        if (Shell(As() + Quote(bin_ + "/initdb") + " -D " + Quote(dir_ + "/data") +
                  " -U board --auth=trust -E UTF8 --no-instructions > " +
                  Quote(dir_ + "/initdb.log") + " 2>&1") != 0) {
            error_ = why = "initdb failed; see " + dir_ + "/initdb.log";
            return "";
        }
        // A free port: another may take it between here and the start, so try again.
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            const int port = FreePort();
            // The inner Quote keeps the server's options one word for pg_ctl's -o. The Unix socket
            // goes into the cluster's own folder, as the default one may not be writable for this
            // user; fsync is off because the data need not survive a crash.
            if (Shell(As() + Quote(bin_ + "/pg_ctl") + " -D " + Quote(dir_ + "/data") + " -l " +
                      Quote(dir_ + "/server.log") + " -o " +
                      Quote("-p " + std::to_string(port) + " -k " + dir_ +
                            " -c listen_addresses=127.0.0.1 -c fsync=off") +
                      " -w start > /dev/null 2>&1") == 0) {
                started_ = true;
                base_ = "host=127.0.0.1 port=" + std::to_string(port) + " user=board";
            }
        }
        if (!started_)
            error_ = why = "pg_ctl start failed; see " + dir_ + "/server.log";
        return base_;
    }

  private:
    // Put before each PostgreSQL command, so that initdb, start and stop run as the user who owns
    // the folder.
    std::string As() const {
        return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    }

    // Binds to port 0, for which the kernel picks a free port, reads the number back and lets it
    // go for the server to take.
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }

    std::string bin_, dir_, base_, error_;
    bool started_ = false;
};

Cluster cluster;

}  // namespace

// Returns a connection string ending in, say, dbname=board_4121_1, or "" with why set. The process
// number and the count keep names apart, and the lock also guards the cluster, which has none of
// its own.
std::string FreshPostgresDatabase(std::string& why) {
    static std::mutex mutex;
    static int count = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string base = cluster.Start(why);
    if (base.empty())
        return "";
    const std::string name = "board_" + std::to_string(getpid()) + "_" + std::to_string(++count);
    // CREATE DATABASE needs a connection to a database that exists already; initdb makes this one.
    PGconn* c = PQconnectdb((base + " dbname=postgres").c_str());
    bool made = false;
    if (PQstatus(c) == CONNECTION_OK) {
        // A name of our own making, not outside input.
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!made)
            why = PQresultErrorMessage(r);
        // The message belongs to the result, so it is copied into why before this frees it.
        PQclear(r);
    } else {
        why = PQerrorMessage(c);
    }
    // Needed after a failed connection as well: libpq still hands back an object to free.
    PQfinish(c);
    return made ? base + " dbname=" + name : "";
}

// Any kind but "sqlite" means PostgreSQL; null, with why set, when no database could be made.
std::unique_ptr<BoardStore> FreshStore(const std::string& kind, std::string& why) {
    if (kind == "sqlite") {
        // One folder for the process's files, removed as it ends.
        static const struct Folder {
            std::string path;
            Folder() {
                char pattern[] = "/tmp/board-sqlite-XXXXXX";
                path = mkdtemp(pattern) == nullptr ? "/tmp" : pattern;
            }
            ~Folder() {
                std::error_code ec;
                // When no folder could be made the files lie in /tmp itself, which must not be
                // removed.
                if (path != "/tmp")
                    fs::remove_all(path, ec);
            }
        } folder;
        static int count = 0;
        return OpenStore(folder.path + "/" + std::to_string(++count) + ".sqlite");
    }
    const std::string conninfo = FreshPostgresDatabase(why);
    if (conninfo.empty())
        return nullptr;
    return OpenStore(conninfo);
}

}  // namespace board_test
