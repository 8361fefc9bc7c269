#include "board/run_board.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "board/store.h"

namespace {
constexpr int kDrainMs = 5000;  // for the last answers to go out at a stop
}  // namespace

int RunBoard(BoardSettings& s, const sigset_t& stop, const char* version) {
    std::unique_ptr<BoardStore> store;
    try {
        store = OpenStore(s.database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plimbo-board: %s\n", e.what());
        return 1;
    }
    const bool postgres = store->Kind() == "postgresql";
    // SQLite has one writer: its playbacks run one after another.
    s.board.workers = s.workers > 0 ? s.workers
                      : postgres
                          ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                          : 1;
    Board board(*store, s.board);
    board.Start();
    s.http.accessLog = s.accessLog;
    HttpServer server(board, s.http);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "plimbo-board: %s\n", error.c_str());
        board.Stop();
        return 1;
    }
    std::printf("plimbo-board %s: http://%s:%u/ (%s%s; verifying with %s %s, %d at once)\n",
                version, s.http.address.c_str(), server.Port(), store->Kind().c_str(),
                postgres ? "" : (" " + s.database).c_str(), s.board.verifier.program.c_str(),
                s.board.acceptedVersion.c_str(), s.board.workers);
    std::fflush(stdout);
    int signalNumber = 0;
    sigwait(&stop, &signalNumber);
    // In order: no new connections; every waiting submission answered (the
    // board stops its workers); the answers written out, for a bounded
    // time; then the connections and the store closed.
    server.StopAccepting();
    board.Stop();
    if (!server.Drain(kDrainMs))
        std::fprintf(stderr, "plimbo-board: requests still open after %d ms; closing them\n",
                     kDrainMs);
    server.Stop();
    store.reset();
    return 0;
}
