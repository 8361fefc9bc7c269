/*
 * Answers the board's HTTP requests: Handle picks a method by path and passes its response to
 * done. A new recording instead goes through the checks in Submit to Enqueue, and done is called
 * once its playback is decided. Exceptions of the store rise to Handle, which turns them into a
 * 503; only the constructor and Metrics catch their own. Table answers are kept as text in
 * tables_, which Decide clears after storing a run. mutex_ guards the counter and the waiters
 * shared with other threads, and is not held here during a store call.
 */
#include "board/board.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/answers.h"
#include "board/client_address.h"
#include "board/recording_check.h"
#include "board/static_files.h"

using nlohmann::json;

namespace {

constexpr size_t kSmallBody = 4096;
constexpr int kTableSize = 100;

}  // namespace

// The limits read options_, not options, which has been moved from by then; this needs options_
// declared before them. keepDays is widened first because 30 days are 2592000000 ms, more than a
// 32-bit int holds. The lambda asks Now() when called, so it also finds the default clock set in
// the body.
Board::Board(BoardStore& store, BoardOptions options)
    : store_(store),
      options_(std::move(options)),
      submissions_(options_.submissionsPerMinute),
      sessions_(options_.sessionsPerMinute),
      tableReads_(options_.tableReadsPerMinute),
      daily_(store),
      retention_(store, {int64_t{options_.keepDays} * 86400000, 100, 50},
                 [this] { return Now(); }) {
    // Must come before Now() is called below: an empty std::function throws when called.
    if (!options_.nowMs) {
        options_.nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    // The board's first day is its first start's: days before it have no
    // tables. Read again at the first table read if the store fails now.
    try {
        daily_.FirstDay(Now());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plimbo-board: reading the first day: %s\n", e.what());
    }
}

// The threads use the board's members, so they have to end before those are destroyed; destroying
// a std::thread that is still joinable would terminate the program.
Board::~Board() {
    Stop();
}

// Only the exact upload route gets the large bound. Submit tests the size again, since this only
// tells the caller what to allow.
size_t Board::BodyLimit(const std::string& method, const std::string& path) const {
    return method == "POST" && path == "/api/runs" ? options_.maxRecordingBytes : kSmallBody;
}

// Exact paths are tested before the prefixes, and anything outside /api/ is the metrics page or a
// static file. An exception from a handler reaches the catch at the end, so a handler must not
// have called done before it throws.
void Board::Handle(const HttpRequest& request, std::function<void(HttpResponse)> done) {
    const std::string& p = request.path;
    const std::string& m = request.method;
    try {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (p.rfind("/api/", 0) != 0) {
            if (m != "GET" && m != "HEAD")
                return done(Error(405, "only GET and HEAD here"));
            if (p == "/metrics")
                return done(Metrics());
            return done(ServeStatic(options_.webRoot, request));
        }
        if (p == "/api/sessions")
            return done(m == "POST" ? NewSession(request) : Error(405, "use POST"));
        if (p == "/api/runs") {
            if (m != "POST")
                return done(Error(405, "use POST"));
            // Counted however it is answered, a failure of the store included.
            done = [this, inner = std::move(done)](HttpResponse r) {
                metrics_.Submission(r.status);
                inner(std::move(r));
            };
            // done is copied, not moved: if Submit throws, the catch below still needs it to send
            // the 503, and through the wrapper that answer is counted too.
            return Submit(request, done);
        }
        if (p == "/api/health")
            return done(m == "GET" || m == "HEAD" ? Health() : Error(405, "use GET"));
        const bool read = m == "GET" || m == "HEAD";
        if (p == "/api/daily")
            return done(read ? Daily() : Error(405, "use GET"));
        const std::string tables = "/api/tables/";
        if (p.rfind(tables, 0) == 0) {
            // Counted before the mode, the cache and the limit are looked at, so refused and
            // cached reads are included.
            if (read)
                metrics_.TableRead();
            return done(read ? TableOf(p.substr(tables.size()), request) : Error(405, "use GET"));
        }
        const std::string runs = "/api/runs/";
        if (p.rfind(runs, 0) == 0) {
            std::string id = p.substr(runs.size());
            const std::string replay = "/replay";
            // "abc/replay" is longer than the 7 characters of the suffix and ends in it, so the id
            // becomes "abc". A bare "/replay" has no id before it and is looked up as it stands.
            const bool wantsReplay =
                id.size() > replay.size() &&
                id.compare(id.size() - replay.size(), replay.size(), replay) == 0;
            if (wantsReplay)
                id.erase(id.size() - replay.size());
            return done(read ? RunOf(id, wantsReplay) : Error(405, "use GET"));
        }
        return done(Error(404, "no such address"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plimbo-board: %s %s: %s\n", m.c_str(), p.c_str(), e.what());
        metrics_.DatabaseError();
        // The database is away for a while: a retry, with the time to wait.
        return done(Error(503, "the board's database failed; try again"));
    }
}

// The limit comes first, so a refused client costs no store write. The session is stored before
// the token is sent: if AddSession throws, the client gets a 503 and no token.
HttpResponse Board::NewSession(const HttpRequest& request) {
    const int64_t now = Now();
    if (!sessions_.Allow(request.clientAddress, now)) {
        metrics_.RateLimited("sessions");
        return Error(429, "too many sessions from this address; wait a minute");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++writes_;  // a session to sweep when it expires
    }
    BoardSession s{RandomId(16), now, now + options_.sessionLifetimeMs, false};
    store_.AddSession(s);
    return Json(201, json{{"token", s.token}, {"expires", UtcTime(s.expiresMs)}});
}

// Checks run from cheap to dear: size, form, name, known hash, rate limit, and only then the
// queue. Each refusal returns at once, so done is called here or handed to Enqueue, not both.
void Board::Submit(const HttpRequest& request, std::function<void(HttpResponse)> done) {
    const int64_t now = Now();
    if (request.body.size() > options_.maxRecordingBytes)
        return done(Error(413, "a recording is at most " +
                                   std::to_string(options_.maxRecordingBytes) + " bytes"));
    // What can be refused without a playback never waits for one.
    const RecordingCheck check = CheckRecording(request.body, options_.acceptedVersion);
    if (check.status != 0)
        return done(Error(check.status, check.words));
    // The name a game that entered no table of the player's own ranks
    // under: only what the game's name entry could have typed.
    std::string name;
    const auto named = request.query.find("name");
    if (named != request.query.end())
        name = named->second;
    // An empty name passes, so a request without one is accepted.
    if (!IsTypedName(name))
        return done(Error(400, "name must be up to 8 letters, the first a capital: Ace"));
    const std::string hash = Sha256(request.body);
    // The same bytes are the same run, however often they come.
    if (auto existing = store_.RunByHash(hash))
        return done(Json(200, RunJson(*existing, store_.RankOf(*existing, false))));
    // Comes after the hash lookup, so sending a known recording again uses up none of the client's
    // allowance.
    if (!submissions_.Allow(request.clientAddress, now)) {
        metrics_.RateLimited("submissions");
        return done(Error(429, "too many submissions from this address; wait a minute"));
    }
    // Not verified here: Decide looks the session up after playback, and finding none leaves the
    // run's pace "unchecked".
    std::string session;
    const auto token = request.query.find("session");
    if (token != request.query.end())
        session = token->second;
    BoardJob job;
    job.hash = hash;
    job.session = session;
    // The time of arrival, not of the verdict: Decide measures pace and the daily grace from it,
    // so waiting in the queue does not count against the player.
    job.receivedMs = now;
    job.recording = request.body;
    job.client = ClientKey(request.clientAddress);  // an IPv6 client is its /64
    job.name = name;
    // exchange lets GiveUp find this submission if its client goes away while it waits.
    Enqueue(job, request.exchange, std::move(done));
}

// Mode and day are validated before the cache key is built, so made-up values cannot fill the
// cache.
HttpResponse Board::TableOf(const std::string& mode, const HttpRequest& request) {
    if (!IsMode(mode))
        return Error(404, "no such table: the modes are classic and one-screen");
    // ?day=D is the daily challenge's table of D; ?played=D every run
    // accepted on D, whatever its seed.
    RunTable which = RunTable::kAllTime;
    std::string day;
    for (const auto& [name, table] :
         {std::pair{"day", RunTable::kDaily}, std::pair{"played", RunTable::kPlayed}}) {
        const auto d = request.query.find(name);
        if (d == request.query.end())
            continue;
        // A table already chosen by the earlier turn of the loop means both parameters were sent.
        if (which != RunTable::kAllTime)
            return Error(400, "ask for day or played, not both");
        which = table;
        day = d->second;
        // The fixed width also lets the range check below compare dates as strings: "2026-09-30"
        // sorts before "2026-10-01".
        if (!IsDay(day))
            return Error(400, std::string(name) + " must be a date, YYYY-MM-DD");
    }
    const int64_t nowMs = Now();
    // No run is of a day before the board's first or after tomorrow (a
    // clock a little ahead): told without asking the store.
    if (which != RunTable::kAllTime &&
        (day < daily_.FirstDay(nowMs) || day > UtcDay(nowMs + 86400000)))
        return Error(404, "the board has no table of " + day);
    // For example "classic day 2026-12-21", "classic played 2026-12-21", or just "classic" for the
    // all-time table.
    const std::string key = mode +
                            (which == RunTable::kDaily    ? " day "
                             : which == RunTable::kPlayed ? " played "
                                                          : "") +
                            day;
    // The cache's age runs on the steady clock, so setting the system clock cannot stretch or cut
    // it; nowMs serves the calendar and the limit.
    const auto now = std::chrono::steady_clock::now();
    if (auto body = tables_.Fresh(key, now)) {
        // The cached body is already serialized JSON. Json is called for the status and headers,
        // and its own body is replaced.
        HttpResponse r = Json(200, json());
        r.body = std::move(*body);
        return r;
    }
    // Only reads that the cache could not answer get this far and count against the limit.
    if (!tableReads_.Allow(request.clientAddress, nowMs))
        return Error(429, "too many table reads from this address; wait a minute");
    json entries = json::array();
    // The rank is the place in the order the store returns, starting at 1.
    int64_t rank = 0;
    for (const BoardRun& run : store_.Table(mode, which, day, kTableSize)) {
        entries.push_back(json{{"rank", ++rank},
                               {"name", run.name},
                               {"score", run.score},
                               {"id", run.id},
                               {"when", UtcTime(run.acceptedMs)},
                               {"pace", run.pace}});
    }
    // "day" is null for the all-time table and for a played one, which is told apart by the extra
    // "played" key.
    json body = {{"mode", mode},
                 {"day", which == RunTable::kDaily ? json(day) : json(nullptr)},
                 {"entries", entries}};
    if (which == RunTable::kPlayed)
        body["played"] = day;
    HttpResponse r = Json(200, body);
    // now was taken before the store was read, so the entry is not dated later than its data.
    // Empty tables are cached as well.
    tables_.Put(key, now, r.body);
    return r;
}

// A run can outlast its recording: then the plain address still answers, while /replay gives 410
// rather than the 404 of an unknown id.
HttpResponse Board::RunOf(const std::string& id, bool replay) {
    const auto run = store_.RunById(id);
    if (!run)
        return Error(404, "no such run");
    if (!replay)
        return Json(200, RunJson(*run, store_.RankOf(*run, false)));
    if (!run->hasRecording)
        return Error(410, "the recording of this run is no longer kept");
    const auto bytes = store_.Recording(id);
    if (!bytes)
        return Error(404, "no such run");
    HttpResponse r;
    r.contentType = "application/octet-stream";
    r.body = *bytes;
    // The bytes were uploaded by a client, so the browser is told to save them, as
    // "classic-1200.plimbo-replay" for instance, and not to guess a type to show.
    r.headers = {{"Content-Disposition", "attachment; filename=\"" + run->mode + "-" +
                                             std::to_string(run->score) + ".plimbo-replay\""},
                 {"X-Content-Type-Options", "nosniff"}};
    return r;
}

// Only the database decides between 200 and 503; the sandbox fields are reported without changing
// the status. An empty string from Ping means it answered.
HttpResponse Board::Health() {
    json body{{"version", options_.acceptedVersion}, {"database", store_.Kind()}};
    body["sandbox"] = SandboxReport();
    body["sandbox_complete"] = SandboxComplete();
    // A balancer sends players elsewhere while the database does not answer;
    // the next ask tries it again, so the board recovers by itself.
    const std::string why = store_.Ping(options_.healthTimeoutMs);
    if (!why.empty()) {
        metrics_.DatabaseError();
        body["error"] = "the board's database does not answer: " + why;
        HttpResponse r = Json(503, body);
        r.headers.emplace_back("Retry-After", "5");
        return r;
    }
    return Json(200, body);
}

HttpResponse Board::Metrics() {
    // Stays -1 when the store fails. The exception is caught here so that the other metrics can
    // still be read during an outage.
    int64_t depth = -1;
    try {
        depth = store_.QueueDepth();
    } catch (const std::exception& e) {
        metrics_.DatabaseError();
    }
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = waiters_.size();
    }
    HttpResponse r;
    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
    r.body = metrics_.Text(depth, static_cast<int64_t>(waiting));
    r.headers = {{"Cache-Control", "no-store"}};
    return r;
}

HttpResponse Board::Daily() {
    // The clock is read once, so day and seed belong together even when midnight passes during the
    // request.
    const std::string today = UtcDay(Now());
    return Json(200, json{{"day", today}, {"seed", daily_.SeedOf(today)}});
}
