/*
 * Serves the board over libmicrohttpd by turning the library's callbacks into calls on one
 * HttpServer. A connection passes through AdmitPeer and ConnectionStarted. Each request on it then
 * runs through RequestStarted, several calls of Access and RequestCompleted, and ConnectionClosed
 * ends it. Access judges the head, gathers or drops the body and hands the request to the board,
 * whose answer may come at once or later from another thread, with the connection suspended in
 * between. The counts and the list of awaited heads are shared with the reaper thread under
 * mutex_, while each exchange has its own mutex for the race between answering and suspending.
 * Start brings up the helper threads before the daemon, and Stop ends the daemon before the reaper
 * and the logger.
 */
#include "board/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

using Clock = std::chrono::steady_clock;

namespace {

// A refused body is read and dropped up to this many bytes, so the client,
// still sending, is not reset before it reads the answer; past it the
// answer goes at once and the connection is closed.
constexpr uint64_t kDropBound = uint64_t{64} << 20;

constexpr size_t kLogLines = 10000;  // access lines waiting at most
constexpr int kLogStuckMs = 1000;    // a stop gives up on a stuck output after this

std::string PeerText(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (a == nullptr)
        return text;
    // A null address, or a family other than these two, leaves the text at "?".
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text,
                  sizeof text);
    // A key with a slash names a range rather than one host, so the full address is kept then; the
    // trust check and the log need a single address. Any other key is used in the form ClientKey
    // gives it.
    return ClientKey(text).find('/') == std::string::npos ? ClientKey(text) : text;
}

// An empty list trusts nobody, and neither does text that ParseAddress rejects.
bool Trusted(const std::string& peer, const std::vector<AddressRange>& trusted) {
    std::array<uint8_t, 16> bytes{};
    return !trusted.empty() && ParseAddress(peer, bytes) && InRanges(bytes, trusted);
}

// The reason goes into the JSON as it is, so callers must pass text that holds no quote, backslash
// or control character. The connection is closed with the answer because body bytes may still be
// unread on it.
HttpResponse Refusal(int status, const std::string& why) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = "{\"error\":\"" + why + "\"}";
    r.headers = {{"Connection", "close"}};
    return r;
}

HttpResponse TooLarge(const std::string& path, size_t limit) {
    return Refusal(
        413, (path == "/api/runs" ? "a recording is at most " : "a request body here is at most ") +
                 std::to_string(limit) + " bytes");
}

// Bytes of a request's text fit for a log line: printable ASCII as is, the
// rest (and the quote) as \xHH, at most 512 of them.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 512)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
            out += c;
        } else {
            // Four characters and the closing NUL: byte 0x0a becomes \x0a. The cut at 512 counts
            // input bytes, so the result can reach 2048 characters.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

struct ForwardingHeader {
    const char* name;
    std::string joined;
};

MHD_Result GatherHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* h = static_cast<ForwardingHeader*>(cls);
    // A header sent on several lines is joined in order, as if it had come on one: "a" and then
    // "b" give "a,b". Names are compared without regard to case.
    if (key != nullptr && value != nullptr && strcasecmp(key, h->name) == 0)
        h->joined += (h->joined.empty() ? "" : ",") + std::string(value);
    return MHD_YES;
}

MHD_Result AddQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    // A name given twice keeps its last value, and one without a value ("?all") is stored as an
    // empty string.
    if (key != nullptr)
        request->query[key] = value == nullptr ? "" : value;
    return MHD_YES;
}

}  // namespace

// Made in ConnectionStarted and freed in ConnectionClosed; the library carries the pointer as the
// socket's context. heads_ holds plain pointers to these, so one must leave that list before it is
// deleted.
struct HttpServer::Connection {
    int fd = -1;
    std::string peer;
    std::string peerKey;
    bool trustedPeer = false;
    bool counted = false;  // in peerConnections_
    // True exactly while the connection is in heads_; both change together under mutex_, which
    // keeps it from being listed twice.
    bool awaitingHead = false;
    // Set once the reaper has shut the socket down, so that later rounds pass over it until the
    // library closes the connection.
    bool cut = false;
    Clock::time_point headDeadline;
};

// One request from its first line to its end, made in RequestStarted and freed in
// RequestCompleted. The mutex guards started, answered, suspended and the response, which the
// polling thread and the thread that brings the answer both touch.
struct HttpServer::Exchange {
    HttpRequest request;
    std::string rawPath;  // as sent, before decoding
    std::string client;   // the client's own address, for the log
    Clock::time_point start = Clock::now();
    // Set by the first call of Access, which sees the head. A request that ends before that call
    // gets no log line.
    bool begun = false;
    bool countedClient = false;           // in clientRequests_
    std::optional<HttpResponse> refusal;  // sent once the body is dropped
    bool dropBody = false;                // read and not kept
    uint64_t dropped = 0;
    std::mutex mutex;
    // The board has been given the request; this keeps a later call of Access from handing it over
    // again.
    bool started = false;
    bool answered = false;
    bool suspended = false;
    int fd = -1;  // the connection's socket, watched while suspended
    HttpResponse response;
    // Stays 0 until Send runs, so Access also reads it as "no answer sent yet".
    int status = 0;
    uint64_t bytes = 0;
};

namespace {

MHD_Result Send(MHD_Connection* connection, HttpServer::Exchange& x, HttpResponse& r) {
    MHD_Response* response;
    x.status = r.status;
    if (r.fd >= 0) {
        x.bytes = r.fdSize;
        response = MHD_create_response_from_fd(r.fdSize, r.fd);
        // RequestCompleted closes a descriptor still held in the exchange's response; clearing it
        // here prevents a second close of a number that may be in use again.
        r.fd = -1;  // the library closes it
    } else {
        x.bytes = r.body.size();
        // The library copies the body because r may be a local of Access, gone before the bytes
        // are sent.
        response =
            MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr)
        return MHD_NO;
    if (!r.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    bool retryAfter = false;
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
        retryAfter = retryAfter || strcasecmp(name.c_str(), "Retry-After") == 0;
    }
    // Unavailable is always for a while: say when to come back.
    if (r.status == 503 && !retryAfter)
        MHD_add_response_header(response, "Retry-After", "5");
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    // Gives up this function's own reference; a queued response stays alive until the library has
    // sent it.
    MHD_destroy_response(response);
    return result;
}

MHD_Result AdmitTrampoline(void* cls, const sockaddr* addr, socklen_t) {
    return static_cast<HttpServer*>(cls)->AdmitPeer(PeerText(addr)) ? MHD_YES : MHD_NO;
}

void NotifyTrampoline(void* cls, MHD_Connection* connection, void** context,
                      MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        server->ConnectionStarted(connection, context);
    else
        server->ConnectionClosed(*context);
}

void* UriTrampoline(void* cls, const char* uri, MHD_Connection*) {
    // The pointer returned here comes back as *state in Access and RequestCompleted, which is how
    // they find the exchange.
    return static_cast<HttpServer*>(cls)->RequestStarted(uri);
}

MHD_Result AccessTrampoline(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char* upload, size_t* uploadSize,
                            void** state) {
    return static_cast<HttpServer*>(cls)->Access(connection, url, method, upload, uploadSize,
                                                 state) != 0
               ? MHD_YES
               : MHD_NO;
}

void CompletedTrampoline(void* cls, MHD_Connection* connection, void** state,
                         MHD_RequestTerminationCode) {
    static_cast<HttpServer*>(cls)->RequestCompleted(connection, state);
}

}  // namespace

HttpServer::HttpServer(Board& board, HttpServerOptions options)
    : board_(board), options_(std::move(options)) {}

HttpServer::~HttpServer() {
    Stop();
}

// This looks at the count without raising it; ConnectionStarted does that. With a limit of 32, a
// peer that already holds 32 connections is turned away.
bool HttpServer::AdmitPeer(const std::string& peer) {
    if (options_.perAddressLimit == 0 || Trusted(peer, options_.trustedProxies))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = peerConnections_.find(ClientKey(peer));
    return it == peerConnections_.end() || it->second < options_.perAddressLimit;
}

void HttpServer::ConnectionStarted(MHD_Connection* connection, void** context) {
    auto* c = new Connection;
    *context = c;
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    c->fd = fd != nullptr ? fd->connect_fd : -1;
    const MHD_ConnectionInfo* peer =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    c->peer = PeerText(peer != nullptr ? peer->client_addr : nullptr);
    c->peerKey = ClientKey(c->peer);
    c->trustedPeer = Trusted(c->peer, options_.trustedProxies);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!c->trustedPeer) {
        ++peerConnections_[c->peerKey];
        c->counted = true;
        // A proxy sends its heads whole; anyone else gets a deadline.
        c->awaitingHead = true;
        c->headDeadline = Clock::now() + std::chrono::seconds(options_.headTimeoutSeconds);
        heads_.push_back(c);
        // Wakes the reaper to work out its next deadline again. With no head awaited it sleeps
        // without a time limit, and would miss this one.
        changed_.notify_all();
    }
}

void HttpServer::ConnectionClosed(void* context) {
    auto* c = static_cast<Connection*>(context);
    if (c == nullptr)
        return;
    {
        // Before the library closes the descriptor, so the reaper never
        // shuts down a number that has been given to another connection.
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.erase(std::remove(heads_.begin(), heads_.end(), c), heads_.end());
        if (c->counted) {
            auto it = peerConnections_.find(c->peerKey);
            // Dropping an entry at zero keeps the map to peers that are connected now, instead of
            // one entry for each address ever seen.
            if (it != peerConnections_.end() && --it->second == 0)
                peerConnections_.erase(it);
        }
    }
    // The reaper walks heads_ under mutex_, and c has left that list, so it can no longer reach
    // this object.
    delete c;
}

void* HttpServer::RequestStarted(const char* uri) {
    auto* x = new Exchange;
    const std::string raw = uri != nullptr ? uri : "";
    // "/api/runs?x=1" is kept as "/api/runs", so query text stays out of the log. Without a
    // question mark find gives npos and the whole text is kept.
    x->rawPath = raw.substr(0, raw.find('?'));
    std::lock_guard<std::mutex> lock(mutex_);
    // Matched by the decrement in RequestCompleted; Drain waits for this count to reach zero.
    ++exchanges_;
    return x;
}

// The library calls this several times for one request: first with the head alone, then once per
// piece of body, then with an upload size of 0 when the body is complete, and again after a
// suspended connection is resumed. Returning MHD_NO makes it drop the connection.
int HttpServer::Access(MHD_Connection* connection, const char* url, const char* method,
                       const char* upload, size_t* uploadSize, void** state) {
    auto* x = static_cast<Exchange*>(*state);
    if (x == nullptr)
        return MHD_NO;
    // On the first call method and path are still empty, so this value is of no use there and the
    // limit is asked for again below. The body pieces that follow are measured against it.
    const size_t limit = board_.BodyLimit(x->request.method, x->request.path);
    if (!x->begun) {
        x->begun = true;
        x->request.method = method;
        x->request.path = url;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* c = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
        std::string peer = "?";
        // The increment comes first, so keys start at 1. HangupWatch keeps key 0 for its own stop
        // signal and would end its thread on it.
        x->request.exchange = ++lastExchange_;
        if (c != nullptr) {
            x->fd = c->fd;
            peer = c->peer;
            std::lock_guard<std::mutex> lock(mutex_);
            c->awaitingHead = false;
            heads_.erase(std::remove(heads_.begin(), heads_.end(), c), heads_.end());
        }
        ForwardingHeader forwarded{options_.forwardedSyntax ? "Forwarded" : "X-Forwarded-For", ""};
        // The header is read from trusted peers alone, since others could write any address into
        // it. For them the joined text stays empty.
        if (Trusted(peer, options_.trustedProxies))
            MHD_get_connection_values(connection, MHD_HEADER_KIND, GatherHeader, &forwarded);
        x->client = ForwardedClient(peer, forwarded.joined, options_.forwardedSyntax,
                                    options_.trustedProxies);
        // Limits go by the client's key, which may stand for a whole range, while the log shows
        // the client's own address.
        x->request.clientAddress = ClientKey(x->client);
        const char* accept = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_ACCEPT_ENCODING);
        x->request.acceptEncoding = accept == nullptr ? "" : accept;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddQuery, &x->request);

        auto header = [&](const char* name) {
            return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
        };
        const char* length = header(MHD_HTTP_HEADER_CONTENT_LENGTH);
        // Framing a proxy in front might read otherwise than this server is
        // refused outright, and the connection with it.
        HttpResponse now;
        if (header(MHD_HTTP_HEADER_HOST) == nullptr)
            now = Refusal(400, "a request needs a Host header");
        else if (length != nullptr && header(MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr)
            now = Refusal(400, "a request has a Content-Length or a Transfer-Encoding, not both");
        else if (strcasestr(x->rawPath.c_str(), "%00") != nullptr)
            now = Refusal(404, "no such address");  // no name holds a NUL
        // These go out before the request is counted, so RequestCompleted finds countedClient
        // false and takes nothing back.
        if (now.status != 200)
            return Send(connection, *x, now);

        if (options_.perAddressLimit != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set even when the limit is passed, because the count is raised either way and
            // RequestCompleted must lower it again. With a limit of 32, the 33rd request at once
            // is refused.
            x->countedClient = true;
            if (++clientRequests_[x->request.clientAddress] > options_.perAddressLimit) {
                x->refusal = Refusal(429, "too many requests at once from this address");
                x->refusal->headers.emplace_back("Retry-After", "1");
            }
        }
        // A chunked body declares no length and counts as 0 here; its size is checked as the
        // pieces arrive.
        const uint64_t declared = length != nullptr ? std::strtoull(length, nullptr, 10) : 0;
        const size_t bodyLimit = board_.BodyLimit(x->request.method, x->request.path);
        if (declared > bodyLimit) {
            // Only where a body is taken is its size an error; elsewhere the
            // board answers (405, the page) and the body is dropped.
            const bool takesBody =
                x->request.method == "POST" &&
                (x->request.path == "/api/runs" || x->request.path == "/api/sessions");
            // A refusal for too many requests, if already set, is kept in favour of this one.
            if (takesBody && !x->refusal)
                x->refusal = TooLarge(x->request.path, bodyLimit);
            x->dropBody = true;
        }
        if (x->refusal) {
            // A client that waits for "100 Continue" has sent nothing yet, and
            // one that declares too much is not waited for.
            const char* expect = header(MHD_HTTP_HEADER_EXPECT);
            if ((expect != nullptr && strcasecmp(expect, "100-continue") == 0) ||
                declared > kDropBound)
                return Send(connection, *x, *x->refusal);
        }
        // Returning without an answer lets the library go on to the body; a refusal set above
        // waits in the exchange until that body has been dropped.
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        const size_t n = *uploadSize;
        *uploadSize = 0;
        // The limit itself is allowed: with 100 bytes at most and 90 held, a piece of 10 fits and
        // one of 11 does not. Setting the upload size to 0 above tells the library the whole piece
        // was taken.
        if (!x->refusal && !x->dropBody && x->request.body.size() + n <= limit) {
            x->request.body.append(upload, n);
            return MHD_YES;
        }
        if (!x->dropBody && !x->refusal)
            x->refusal = TooLarge(x->request.path, limit);
        // Once one piece is too much, what was gathered is let go and later pieces are just
        // counted, so the exchange never keeps a partial body.
        x->dropBody = true;
        x->request.body.clear();
        x->dropped += n;
        if (x->refusal && x->status == 0 && x->dropped > kDropBound)
            return Send(connection, *x, *x->refusal);
        return MHD_YES;
    }
    // The body has ended, so a refusal held back until now can go out, unless Send has already run
    // for it.
    if (x->refusal)
        return x->status != 0 ? MHD_YES : Send(connection, *x, *x->refusal);
    {
        std::unique_lock<std::mutex> lock(x->mutex);
        // This is the call that follows a resume: the answer was stored by the callback below and
        // is sent from the library's own thread.
        if (x->answered)
            return Send(connection, *x, x->response);
        if (x->started)
            return MHD_YES;  // resumed too early: nothing to send yet
        x->started = true;
    }
    // x->mutex must be free here. The board may answer within this call, and the callback locks
    // the same mutex, so holding it would deadlock.
    board_.Handle(x->request, [this, x, connection](HttpResponse r) {
        bool resume = false;
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(x->mutex);
            x->response = std::move(r);
            x->answered = true;
            // Exactly one side sends the answer. If it comes before the suspension, this is false
            // and Access sends it on its way out; if it comes after, the connection is resumed and
            // Access is called again.
            resume = x->suspended;
            fd = x->fd;
        }
        // Nothing of x after the resume: the library may answer, complete
        // and free the exchange at once (a client that hung up, say). Until
        // then a suspended exchange stays as it is.
        if (resume) {
            // Must come before the resume: from then on the library may close the socket, and its
            // number could pass to another connection while still watched.
            hangups_.Forget(fd);  // the library's again
            MHD_resume_connection(connection);
        }
    });
    // Held until the return, so a late answer waits until the connection is both suspended and
    // watched. Otherwise it could resume one not yet suspended, or forget a descriptor not yet
    // added.
    std::lock_guard<std::mutex> lock(x->mutex);
    if (x->answered)
        return Send(connection, *x, x->response);
    MHD_suspend_connection(connection);
    x->suspended = true;
    // The library watches a suspended connection no more: a client that
    // hangs up now is noticed here, and its submission stops waiting.
    hangups_.Watch(x->fd, x->request.exchange);
    // The watch's thread passes this key to board_.GiveUp. A peer that hung up before this call is
    // still noticed, as epoll checks a descriptor's state when it is added.
    return MHD_YES;
}

void HttpServer::RequestCompleted(MHD_Connection* connection, void** state) {
    auto* x = static_cast<Exchange*>(*state);
    *state = nullptr;
    if (x == nullptr)
        return;
    // Still set when the answer was never handed to the library, for instance because the client
    // left first.
    if (x->response.fd >= 0)
        close(x->response.fd);
    if (x->begun && options_.accessLog) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - x->start).count();
        // Wall time is for the stamp alone; the duration comes from the steady clock, which a
        // change of the system time does not move.
        const std::time_t t = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        const std::string line = std::string(when) + " " + Printable(x->client) + " \"" +
                                 Printable(x->request.method) + " " + Printable(x->rawPath) +
                                 "\" " + std::to_string(x->status) + " " +
                                 std::to_string(x->bytes) + " " + std::to_string(ms) + "ms\n";
        Log(line);
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* c = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (x->countedClient) {
            auto it = clientRequests_.find(x->request.clientAddress);
            if (it != clientRequests_.end() && --it->second == 0)
                clientRequests_.erase(it);
        }
        // The next request's head is due from this answer on.
        if (c != nullptr && !c->trustedPeer && !c->awaitingHead) {
            // A connection still marked as awaiting a head, because its request never reached
            // Access, keeps its place in heads_ and its old deadline.
            c->awaitingHead = true;
            c->headDeadline = Clock::now() + std::chrono::seconds(options_.headTimeoutSeconds);
            heads_.push_back(c);
        }
        --exchanges_;
        // Wakes both waiters on this condition: Drain for the lower count, and the reaper for the
        // new deadline.
        changed_.notify_all();
    }
    delete x;
}

void HttpServer::Log(std::string line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    // A full queue drops the newest line and keeps the older ones. The thread serving the request
    // does not wait for the output here.
    if (logLines_.size() >= kLogLines) {
        ++logDropped_;
        return;
    }
    logLines_.push_back(std::move(line));
    logChanged_.notify_one();
}

void HttpServer::WriteLog() {
    std::unique_lock<std::mutex> lock(logMutex_);
    for (;;) {
        logChanged_.wait(lock,
                         [this] { return !logLines_.empty() || logDropped_ != 0 || !logging_; });
        if (logLines_.empty() && logDropped_ == 0)
            return;  // stopped, and all written
        std::deque<std::string> lines;
        // Taking the whole queue at once lets the writing below go on without logMutex_, so Log is
        // not held up by a slow output.
        lines.swap(logLines_);
        const size_t dropped = std::exchange(logDropped_, 0);
        const bool stopping = !logging_;
        lock.unlock();
        if (dropped != 0)
            std::fprintf(stderr,
                         "plimbo-board: %zu access lines dropped: standard output was not read\n",
                         dropped);
        for (const std::string& line : lines) {
            // Each line is shorter than PIPE_BUF: once the output takes a
            // write, it takes the whole line in one, so lines never mix.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            // A result of 0 means a second passed with no room to write. While the server runs the
            // wait goes on; once a stop has cleared logging_, it ends within about a second.
            while (poll(&out, 1, kLogStuckMs) == 0) {
                std::lock_guard<std::mutex> again(logMutex_);
                if (!logging_)
                    return;  // stopping, and nobody reads: the rest is lost
            }
            // An error other than an interruption gives up the rest of this batch; lines queued
            // later are tried afresh.
            if (write(STDOUT_FILENO, line.data(), line.size()) < 0 && errno != EINTR)
                break;
        }
        lock.lock();
        if (stopping && logLines_.empty())
            return;
    }
}

void HttpServer::Reap() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (reaping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (Connection* c : heads_) {
            if (c->cut)
                continue;
            // With deadlines 3 and 7 seconds away nothing is cut, and next becomes the nearer one,
            // so the thread sleeps 3 seconds unless it is woken before.
            if (c->headDeadline <= now) {
                // The library sees the end of the stream and closes it.
                shutdown(c->fd, SHUT_RDWR);
                c->cut = true;
            } else {
                next = std::min(next, c->headDeadline);
            }
        }
        // No deadline is pending, so the thread sleeps until a new head is awaited or Stop calls.
        if (next == Clock::time_point::max())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, next);
    }
}

bool HttpServer::Start(std::string& error) {
    sockaddr_in6 six{};
    sockaddr_in four{};
    const sockaddr* where = nullptr;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ITC | MHD_USE_ERROR_LOG;
    // The address must be a literal IPv4 or IPv6 one; host names are not looked up.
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
    // Set before the thread starts, or Reap could find it false and return at once; logging_ is
    // set early for the same reason. Both threads come before the daemon, whose callbacks can
    // begin as soon as it is up.
    reaping_ = true;
    reaper_ = std::thread([this] { Reap(); });
    if (options_.accessLog) {
        logging_ = true;
        logger_ = std::thread([this] { WriteLog(); });
    }
    // Not fatal: without its epoll descriptor, Watch returns at once and requests are served as
    // usual.
    if (!hangups_.Start())
        std::fprintf(stderr, "plimbo-board: clients that hang up while they wait go unnoticed\n");
    // The library's own per-address limit is off: it sees a proxy as one
    // address and an IPv6 host as many; AdmitPeer counts instead.
    daemon_ = MHD_start_daemon(
        flags, options_.port, AdmitTrampoline, this, AccessTrampoline, this, MHD_OPTION_SOCK_ADDR,
        where, MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, options_.threads),
        MHD_OPTION_CONNECTION_LIMIT, options_.connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
        options_.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connectionMemory,
        MHD_OPTION_NOTIFY_CONNECTION, NotifyTrampoline, this, MHD_OPTION_URI_LOG_CALLBACK,
        UriTrampoline, this, MHD_OPTION_NOTIFY_COMPLETED, CompletedTrampoline, this,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        // Joins the threads started above; destroying a std::thread that is still joinable would
        // end the program.
        Stop();
        error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port);
        return false;
    }
    // With port 0 the system picks one, so the real number is asked of the daemon.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : options_.port;
    return true;
}

void HttpServer::StopAccepting() {
    if (daemon_ == nullptr)
        return;
    // The library hands the listening socket back to the caller, who has to close it.
    const MHD_socket listening = MHD_quiesce_daemon(daemon_);
    if (listening != MHD_INVALID_SOCKET)
        close(listening);
}

bool HttpServer::Drain(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts requests, not connections, so idle ones kept open do not delay it. A timeout gives
    // false, and nothing is cut off here.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return exchanges_ == 0; });
}

// Can be called again, as the destructor does after an explicit stop: each step checks whether
// there is still something to end.
void HttpServer::Stop() {
    hangups_.Stop();  // before the connections it would resume go
    if (daemon_ != nullptr) {
        // Ending the daemon completes the remaining requests and closes their connections, which
        // calls back into this object. The logger is stopped later so that it can still write
        // their lines.
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    if (reaper_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Changed under the mutex, so the reaper cannot check the flag, miss the notification
            // and then sleep on.
            reaping_ = false;
            changed_.notify_all();
        }
        reaper_.join();
    }
    if (logger_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            logging_ = false;
            logChanged_.notify_all();
        }
        logger_.join();
    }
}
