// plimbo-board: the shared high-score board. See docs/board.md.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "board/board.h"
#include "board/http_server.h"
#include "board/static_files.h"
#include "board/store.h"
#include "board/verifier.h"

#ifndef PLIMBO_VERSION
// Stands in when the build defines no version. It is only printed: the version the board accepts
// is asked of the verifying program in main.
#define PLIMBO_VERSION "unknown"
#endif
#ifndef PLIMBO_INSTALL_DATA_DIR
#define PLIMBO_INSTALL_DATA_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

// Goes to stdout for --help and to stderr after a bad option. The defaults quoted here are plain
// text, so a changed default in HttpServerOptions, such as port 8080 or 512 connections, has to be
// changed here too.
const char* kUsage =
    "usage: plimbo-board [options]\n"
    "  --listen ADDRESS         address to listen on (default 127.0.0.1)\n"
    "  --port N                 port (default 8080; 0: any free one)\n"
    "  --database DB            a SQLite file (default $XDG_DATA_HOME/plimbo/board.sqlite)\n"
    "                           or postgresql://... for PostgreSQL\n"
    "  --web DIR                the built web page to serve (default build-web)\n"
    "  --program FILE           the game that verifies (default: plimbo beside this program)\n"
    "  --game-dir DIR           the game folder whose graphics/ the playback draws with\n"
    "  --work-dir DIR           where scratch folders of playbacks go (default: a new\n"
    "                           folder in $TMPDIR)\n"
    "  --workers N              playbacks at once on this server (default: 1 with\n"
    "                           SQLite, one a core with PostgreSQL)\n"
    "  --max-recording BYTES    largest recording taken (default 8388608)\n"
    "  --submissions-per-minute N   per address (default 30; 0: no limit)\n"
    "  --sessions-per-minute N      per address (default 30; 0: no limit)\n"
    "  --http-threads N         threads answering connections (default 4)\n"
    "  --connection-limit N     open connections at most (default 512)\n"
    "  --per-address-limit N    open connections from one address (default 32)\n"
    "  --timeout SECONDS        idle connections are cut off after this (default 15)\n"
    "  --cpu-seconds N          CPU time of one playback (default 30)\n"
    "  --memory-mb N            address space of one playback (default 1024; 0: none)\n"
    "  --deadline SECONDS       real time of one playback (default 60)\n"
    "  --playback-env NAME=VALUE   given to every playback (tests, measurements)\n"
    "  --version                show the version and exit\n";

// Follows the kernel's link to the running binary, so the answer depends on neither the current
// directory nor argv[0]: /usr/bin/plimbo-board gives /usr/bin. If the link cannot be read, "." is
// used.
std::string ExeDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// With the error_code overload a folder that cannot be looked into counts as having no artwork
// instead of throwing.
bool HasArtwork(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / "graphics" / "palette.bmp", ec);
}

// The first folder with artwork wins: the current one, then the one above the program's, then the
// installed data. A program in /opt/x/build thus finds /opt/x/graphics.
std::string DefaultGameDir() {
    std::error_code ec;
    for (const fs::path& dir : {fs::current_path(ec), fs::path(ExeDir()).parent_path(),
                                fs::path(PLIMBO_INSTALL_DATA_DIR)}) {
        // An empty path would make HasArtwork look in the current directory under another name. It
        // comes up when current_path fails, or when ExeDir falls back to ".", which has no parent.
        if (!dir.empty() && HasArtwork(dir))
            return dir.string();
    }
    return ".";
}

// An empty XDG_DATA_HOME counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/plimbo/board.sqlite.
std::string DefaultDatabase() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path dir = data != nullptr && *data != '\0' ? fs::path(data)
                   : home != nullptr                ? fs::path(home) / ".local" / "share"
                                                    : fs::path(".");
    dir /= "plimbo";
    std::error_code ec;
    // SQLite creates a missing file but not its folder, hence this step. A failure is ignored here
    // and can show only once the database is opened.
    fs::create_directories(dir, ec);
    return (dir / "board.sqlite").string();
}

// Takes plain decimal digits, so signs, spaces and suffixes are refused. Twelve digits at most
// keep stoull from overflowing, which would throw. A number above max is still written to out, so
// out counts only after a true result.
bool Number(const std::string& text, unsigned long long max, unsigned long long& out) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(text);
    return out <= max;
}

}  // namespace

// Returns 2 for a bad command line, 1 when something needed at start fails, and 0 after help,
// version or an orderly stop.
int main(int argc, char** argv) {
    HttpServerOptions http;
    BoardOptions board;
    std::string database, web = "build-web", workDir;
    board.verifier.program = (fs::path(ExeDir()) / "plimbo").string();
    int workers = 0;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers reserve terabytes of address space.
    board.verifier.memoryBytes = 0;
#endif
    // Defaults are set before this loop so that options replace them. The last of a repeated
    // option wins, except --playback-env, which adds up.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help and version take no value, so they are handled before the check for one. They act
        // when reached: a bad option further left ends the program first.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("plimbo-board %s\n", PLIMBO_VERSION);
            return 0;
        }
        // Each option below this check takes exactly one value, so a new option without one
        // belongs above it.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "plimbo-board: %s needs a value\n%s", arg.c_str(), kUsage);
            return 2;
        }
        const std::string v = argv[++i];
        unsigned long long n = 0;
        // Leaves the parsed value in n for the branch that called it, and prints the message
        // itself on failure.
        auto number = [&](unsigned long long max) {
            if (Number(v, max, n))
                return true;
            std::fprintf(stderr, "plimbo-board: %s needs a number up to %llu\n", arg.c_str(), max);
            return false;
        };
        if (arg == "--listen") {
            http.address = v;
        } else if (arg == "--port") {
            if (!number(65535))
                return 2;
            http.port = static_cast<uint16_t>(n);
        } else if (arg == "--database") {
            database = v;
        } else if (arg == "--web") {
            web = v;
        } else if (arg == "--program") {
            // Made absolute against the directory the board was started in, so the path still
            // holds for a process running in another folder.
            board.verifier.program = fs::absolute(v).string();
        } else if (arg == "--game-dir") {
            board.verifier.gameDir = fs::absolute(v).string();
        } else if (arg == "--work-dir") {
            workDir = fs::absolute(v).string();
        } else if (arg == "--workers") {
            // Zero is refused because workers == 0 means "not given" further down, where the
            // default depends on the store.
            if (!number(256) || n == 0)
                return 2;
            workers = static_cast<int>(n);
        } else if (arg == "--max-recording") {
            if (!number(64ull << 20))
                return 2;
            board.maxRecordingBytes = n;
        } else if (arg == "--submissions-per-minute" || arg == "--sessions-per-minute") {
            // Both limits share the parsing, and the conditional below picks the field to assign.
            // Zero passes, since it stands for no limit.
            if (!number(1000000))
                return 2;
            (arg == "--submissions-per-minute" ? board.submissionsPerMinute
                                               : board.sessionsPerMinute) = static_cast<double>(n);
        } else if (arg == "--http-threads") {
            if (!number(256) || n == 0)
                return 2;
            http.threads = static_cast<unsigned>(n);
        } else if (arg == "--connection-limit") {
            if (!number(100000) || n == 0)
                return 2;
            http.connectionLimit = static_cast<unsigned>(n);
        } else if (arg == "--per-address-limit") {
            if (!number(100000))
                return 2;
            http.perAddressLimit = static_cast<unsigned>(n);
        } else if (arg == "--timeout") {
            if (!number(3600) || n == 0)
                return 2;
            http.timeoutSeconds = static_cast<unsigned>(n);
        } else if (arg == "--cpu-seconds") {
            if (!number(3600) || n == 0)
                return 2;
            board.verifier.cpuSeconds = static_cast<int>(n);
        } else if (arg == "--memory-mb") {
            if (!number(1ull << 20))
                return 2;
            // Megabytes to bytes: 1024 becomes 1073741824. The cap of 1048576 MB keeps the shifted
            // value at 2^40, well inside 64 bits.
            board.verifier.memoryBytes = n << 20;
        } else if (arg == "--deadline") {
            if (!number(3600) || n == 0)
                return 2;
            // The cap of 3600 seconds gives 3600000 ms, which fits an int.
            board.verifier.deadlineMs = static_cast<int>(n * 1000);
        } else if (arg == "--playback-env") {
            // An empty value has no '=' and stops at the first test, before v[0] is looked at.
            // "NAME=" passes, "=x" does not.
            if (v.find('=') == std::string::npos || v[0] == '=') {
                std::fprintf(stderr, "plimbo-board: --playback-env needs NAME=VALUE\n");
                return 2;
            }
            board.verifier.environment.push_back(v);
        } else {
            std::fprintf(stderr, "plimbo-board: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Worked out only when no database was named, because DefaultDatabase also creates its folder.
    if (database.empty())
        database = DefaultDatabase();
    if (board.verifier.gameDir.empty())
        board.verifier.gameDir = fs::absolute(DefaultGameDir()).string();

    // Asked before the scratch folder is made and the store opened, so a program that cannot run
    // ends the start early.
    board.acceptedVersion = ProgramVersion(board.verifier.program);
    if (board.acceptedVersion.empty()) {
        std::fprintf(stderr, "plimbo-board: cannot run %s --version (see --program)\n",
                     board.verifier.program.c_str());
        return 1;
    }
    // A missing web page is no reason to stop: webRoot stays empty and the board runs without it.
    board.webRoot = ResolveWebRoot(web);
    if (board.webRoot.empty())
        std::fprintf(stderr, "plimbo-board: no web page in %s; serving the board only\n",
                     web.c_str());
    // Marks a folder made below, which is removed at exit. One given with --work-dir is left
    // alone.
    bool ownWorkDir = false;
    if (workDir.empty()) {
        std::error_code ec;
        // mkdtemp writes the chosen name over the six X's, so it needs this writable string, which
        // then holds the real path. If no temporary directory is found, the pattern is relative to
        // the current one.
        std::string pattern = (fs::temp_directory_path(ec) / "plimbo-board-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("plimbo-board: a scratch folder");
            return 1;
        }
        workDir = pattern;
        ownWorkDir = true;
    }
    board.verifier.workDir = workDir;

    // Asked for before any thread starts, so they all inherit it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A blocked signal stays pending, so one that arrives during the rest of the start is picked
    // up by sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Without this, writing to a socket or pipe whose other end is closed would kill the whole
    // process; now the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<BoardStore> store;
    try {
        store = OpenStore(database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plimbo-board: %s\n", e.what());
        return 1;
    }
    // An explicit --workers wins for either store. hardware_concurrency may return 0 when the
    // count is unknown, hence the floor of one.
    const bool postgres = store->Kind() == "postgresql";
    // SQLite has one writer: its playbacks run one after another.
    board.workers = workers > 0 ? workers
                    : postgres ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                               : 1;
    // The settings have to be complete by here, workers and accepted version included. The board
    // starts before the server, so it is running when the first request comes in, and is stopped
    // again if the server cannot start.
    Board b(*store, board);
    b.Start();
    HttpServer server(b, http);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "plimbo-board: %s\n", error.c_str());
        b.Stop();
        return 1;
    }
    // Prints the port actually taken, which differs from http.port when that is 0. A PostgreSQL
    // address may hold a password, so only the store's kind is shown for it.
    std::printf("plimbo-board %s: http://%s:%u/ (%s%s; verifying with %s %s, %d at once)\n",
                PLIMBO_VERSION, http.address.c_str(), server.Port(), store->Kind().c_str(),
                postgres ? "" : (" " + database).c_str(), board.verifier.program.c_str(),
                board.acceptedVersion.c_str(), board.workers);
    // Into a pipe or file stdout is buffered, and the line would otherwise sit there while sigwait
    // blocks.
    std::fflush(stdout);
    int signalNumber = 0;
    // The main thread sleeps here until SIGINT or SIGTERM. The signal is taken as a return value,
    // not in a handler, so the cleanup below may lock, allocate and join threads.
    sigwait(&stop, &signalNumber);
    // The board stops while the server is still up, and the store is closed after both. The
    // objects b and server are destroyed only on return, when the store is already gone.
    b.Stop();
    server.Stop();
    store.reset();
    if (ownWorkDir) {
        std::error_code ec;
        fs::remove_all(workDir, ec);
    }
    return 0;
}
