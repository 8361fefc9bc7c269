// A request and its answer as the board sees them, apart from the HTTP
// library, so the board is tested without a socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded, without the query
    std::map<std::string, std::string> query;
    std::string body;
    std::string clientAddress;
    std::string acceptEncoding;
    // The server's number for this exchange, which Board::GiveUp names; 0 none.
    uint64_t exchange = 0;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A file to send instead of body (static files), opened and checked.
    int fd = -1;
    uint64_t fdSize = 0;
};
