// The board behind libmicrohttpd: internal polling threads on epoll (a
// small pool, so one slow table read does not hold up every connection),
// with the library's limits on connections (all, and from one address),
// idle time and memory a connection may use. Bodies are read as they come
// and cut off at the board's limit with 413; a submission waits for its
// playback suspended, so it holds no thread meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;  // 0: any free port
    unsigned threads = 4;  // polling threads, each with its own epoll
    unsigned connectionLimit = 512;
    unsigned perAddressLimit = 32;
    unsigned timeoutSeconds = 15;         // a connection idle this long is cut off
    size_t connectionMemory = 64 * 1024;  // for headers and buffers
};

class HttpServer {
  public:
    HttpServer(Board& board, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False with error set when the address cannot be taken.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return port_; }

  private:
    Board& board_;
    HttpServerOptions options_;
    struct MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
};
