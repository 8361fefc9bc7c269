/*
 * Carries HTTP requests from libmicrohttpd to the Board and its answers back. The library calls
 * Access several times for one request: first with the headers, then with pieces of the body, then
 * with none left, when the request goes to Board::Handle. If the answer isn't there by the time
 * Handle returns, the connection is suspended; the callback later stores the response and resumes
 * it, and Access is called again to send it. An Exchange holds the state between these calls and
 * lives until Completed deletes it.
 */
#include "board/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// One request's state, from its first call to its completion.
struct Exchange {
    HttpRequest request;
    // Touched only by Access, so it needs no lock.
    bool tooLarge = false;
    // Set once the board has the request, so a further call of Access can't submit it twice.
    bool started = false;
    // Guards the fields around it that Access shares with the callback, which may run on one of
    // the board's threads.
    std::mutex mutex;
    bool answered = false;
    bool suspended = false;
    HttpResponse response;
};

// Called once for each query argument. A key without a value is stored as empty text, and of a
// repeated key the last value stays.
MHD_Result AddQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    if (key != nullptr)
        request->query[key] = value == nullptr ? "" : value;
    return MHD_YES;
}

// Gives the address without the port, so that connections from one host share a rate limit.
// Clients whose address can't be told share the one named "?".
std::string Address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr)
        return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text,
                  sizeof text);
    return text;
}

// Takes the response by reference because it gives the file descriptor away: fd becomes -1 so that
// Completed won't close it a second time.
MHD_Result Send(MHD_Connection* connection, HttpResponse& r) {
    MHD_Response* response;
    if (r.fd >= 0) {
        response = MHD_create_response_from_fd(r.fdSize, r.fd);
        r.fd = -1;  // the library closes it
    } else {
        // Copied because the body may belong to a local response, as with TooLarge, that is gone
        // before the library has sent it.
        response =
            MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr)
        return MHD_NO;
    if (!r.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    // Drops only this function's reference; a queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return result;
}

HttpResponse TooLarge(size_t limit) {
    HttpResponse r;
    r.status = 413;
    r.contentType = "application/json";
    r.body = "{\"error\":\"a recording is at most " + std::to_string(limit) + " bytes\"}";
    r.headers = {{"Connection", "close"}};
    return r;
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* upload, size_t* uploadSize, void** state) {
    Board& board = *static_cast<Board*>(cls);
    auto* x = static_cast<Exchange*>(*state);
    // The first call brings only the headers. Returning MHD_YES without a response asks for the
    // body.
    if (x == nullptr) {
        x = new Exchange;
        *state = x;
        x->request.method = method;
        x->request.path = url;
        x->request.clientAddress = Address(connection);
        const char* accept = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_ACCEPT_ENCODING);
        x->request.acceptEncoding = accept == nullptr ? "" : accept;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddQuery, &x->request);
        // Refused before a byte of the body is read, when it says its size.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const size_t limit = board.BodyLimit(x->request.method, x->request.path);
        // A missing or unreadable length passes here, and the body is then counted as it arrives.
        if (length != nullptr && std::strtoull(length, nullptr, 10) > limit) {
            x->tooLarge = true;
            HttpResponse r = TooLarge(limit);
            return Send(connection, r);
        }
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        const size_t limit = board.BodyLimit(x->request.method, x->request.path);
        // Counts what has really arrived, which also covers chunked bodies that announce no size.
        if (!x->tooLarge && x->request.body.size() + *uploadSize <= limit)
            x->request.body.append(upload, *uploadSize);
        else
            x->tooLarge = true;  // the rest is read and dropped
        *uploadSize = 0;
        return MHD_YES;
    }
    if (x->tooLarge) {
        HttpResponse r = TooLarge(board.BodyLimit(x->request.method, x->request.path));
        return Send(connection, r);
    }
    {
        std::unique_lock<std::mutex> lock(x->mutex);
        // Reached when the callback has resumed the connection: the response is ready, and the
        // board is not asked again.
        if (x->answered)
            return Send(connection, x->response);
        if (x->started)
            return MHD_YES;  // resumed too early: nothing to send yet
        x->started = true;
    }
    // Called without x->mutex held, because the board may run the callback before Handle returns,
    // and the callback takes that same mutex.
    board.Handle(x->request, [x, connection](HttpResponse r) {
        std::lock_guard<std::mutex> lock(x->mutex);
        x->response = std::move(r);
        x->answered = true;
        if (x->suspended)
            MHD_resume_connection(connection);
    });
    std::lock_guard<std::mutex> lock(x->mutex);
    // The callback may have run already, here or on another thread. It saw suspended unset and
    // resumed nothing, so the response has to go out now.
    if (x->answered)
        return Send(connection, x->response);
    // Suspended and marked under one lock: the callback comes either before it and is seen above,
    // or after it and resumes the connection.
    MHD_suspend_connection(connection);
    x->suspended = true;
    return MHD_YES;
}

void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* x = static_cast<Exchange*>(*state);
    // Still set only when the response was never sent, for example because the client left first.
    if (x != nullptr && x->response.fd >= 0)
        close(x->response.fd);
    delete x;
    *state = nullptr;
}

}  // namespace

HttpServer::HttpServer(Board& board, HttpServerOptions options)
    : board_(board), options_(std::move(options)) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start(std::string& error) {
    sockaddr_in6 six{};
    sockaddr_in four{};
    const sockaddr* where = nullptr;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    // Tried as IPv4 first, then as IPv6. Host names such as "localhost" match neither and are
    // refused.
    if (inet_pton(AF_INET, options_.address.c_str(), &four.sin_addr) == 1) {
        four.sin_family = AF_INET;
        four.sin_port = htons(options_.port);
        where = reinterpret_cast<const sockaddr*>(&four);
    } else if (inet_pton(AF_INET6, options_.address.c_str(), &six.sin6_addr) == 1) {
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(options_.port);
        where = reinterpret_cast<const sockaddr*>(&six);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an IP address: " + options_.address;
        return false;
    }
    // The option list is variadic and must close with MHD_OPTION_END. where points to a local,
    // which is enough because the socket is bound during this call, and a thread count of 0 is
    // raised to 1.
    daemon_ = MHD_start_daemon(
        flags, options_.port, nullptr, nullptr, Access, &board_, MHD_OPTION_SOCK_ADDR, where,
        MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, options_.threads), MHD_OPTION_CONNECTION_LIMIT,
        options_.connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.perAddressLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, options_.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        options_.connectionMemory, MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system picks a free one, so the real number is asked of the daemon.
    port_ = info != nullptr ? info->port : options_.port;
    return true;
}

// libmicrohttpd wants no connection suspended at this point, so waiting submissions must be
// answered beforehand, as Board::Stop does. Clearing daemon_ lets the destructor call this again
// without effect.
void HttpServer::Stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}
