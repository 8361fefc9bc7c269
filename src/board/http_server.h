// The board behind libmicrohttpd: internal polling threads on epoll (a
// small pool, so one slow table read does not hold up every connection),
// with the library's limits on connections and the memory one may use.
// What the library cannot know is done here: who the client is behind the
// board's own proxies, how many requests and connections each client holds
// (IPv6 counted per /64), a deadline for a whole request head, the framing
// checks a proxy in front relies on, and refusals that reach the client
// (the body is read and dropped before the answer, so the client is not
// reset while it still sends). Bodies are read as they come; a submission
// waits for its playback suspended, so it holds no thread meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "board/client_address.h"
#include "board/hangup_watch.h"

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;  // 0: any free port
    unsigned threads = 4;  // polling threads, each with its own epoll
    unsigned connectionLimit = 512;
    // Open connections from one client that is not a trusted proxy, and
    // requests at once from any one client, proxied or not (0: no limit).
    unsigned perAddressLimit = 32;
    unsigned timeoutSeconds = 15;         // a connection idle this long is cut off
    unsigned headTimeoutSeconds = 10;     // a request head, from its connection's start
                                          // or the previous answer, must be whole by then
    size_t connectionMemory = 64 * 1024;  // for headers and buffers
    // Peers whose forwarding header names the client (docs/board.md).
    std::vector<AddressRange> trustedProxies;
    bool forwardedSyntax = false;  // read Forwarded, not X-Forwarded-For
    bool accessLog = false;        // a line per request on standard output
};

class HttpServer {
  public:
    HttpServer(Board& board, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False with error set when the address cannot be taken.
    bool Start(std::string& error);
    // Takes no more connections; those open are served on.
    void StopAccepting();
    // Waits until no request is in hand, at most timeoutMs; whether none is.
    bool Drain(int timeoutMs);
    void Stop();
    uint16_t Port() const { return port_; }

    // The library's callbacks, public only for them.
    struct Connection;
    struct Exchange;
    bool AdmitPeer(const std::string& peer);
    void ConnectionStarted(struct MHD_Connection* connection, void** context);
    void ConnectionClosed(void* context);
    void* RequestStarted(const char* uri);
    int Access(struct MHD_Connection* connection, const char* url, const char* method,
               const char* upload, size_t* uploadSize, void** state);
    void RequestCompleted(struct MHD_Connection* connection, void** state);

  private:
    void Reap();
    void Log(std::string line);
    void WriteLog();

    Board& board_;
    HttpServerOptions options_;
    struct MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;

    // What the limits count, under mutex_.
    std::mutex mutex_;
    std::unordered_map<std::string, unsigned> peerConnections_;  // untrusted peers
    std::unordered_map<std::string, unsigned> clientRequests_;
    std::vector<Connection*> heads_;  // connections awaiting a whole head
    size_t exchanges_ = 0;            // requests in hand
    std::condition_variable changed_;
    bool reaping_ = false;
    std::thread reaper_;
    std::atomic<uint64_t> lastExchange_{0};
    HangupWatch hangups_{[this](uint64_t exchange) { board_.GiveUp(exchange); }};

    // Access lines, written by a thread of their own so that a standard
    // output nobody reads (a full pipe) never holds up an answer: past
    // kLogLines waiting, lines are dropped and counted.
    std::mutex logMutex_;
    std::condition_variable logChanged_;
    std::deque<std::string> logLines_;
    size_t logDropped_ = 0;
    bool logging_ = false;
    std::thread logger_;
};
