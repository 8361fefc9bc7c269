/*
 * Answers the leaderboard's requests and turns submitted recordings into ranked runs. Handle
 * routes on the caller's thread and calls done there, except for a new submission, which Submit
 * stores as a job and parks in waiters_. Worker threads take jobs from the store, play them back
 * and let Decide turn the verdict into an answer, and the collector thread matches finished
 * answers to waiters by job id. Because the two meet only in the store, another server may finish
 * a job whose client waits here. mutex_ guards running_ and waiters_, tablesMutex_ guards the
 * table cache, and done is called with neither held.
 */
#include "board/board.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "board/static_files.h"
#include "port/daily_seed.h"

using nlohmann::json;

namespace {

// Limit for requests other than a recording upload, which need little or no body.
constexpr size_t kSmallBody = 4096;
constexpr int kTableSize = 100;
// A job taken but not finished for this long belonged to a server that died.
constexpr int64_t kStaleJobMs = 10 * 60 * 1000;
// sizeof counts the terminating zero too, so Submit compares sizeof kMagic - 1 bytes, eight in
// all.
constexpr const char kMagic[] = "PLIMBOR\x1a";
// Measured on the steady clock, so a change of the system time neither prolongs nor ends a cached
// table's life.
constexpr auto kTableFreshFor = std::chrono::seconds(1);

// Writes two lowercase digits a byte, high half first: 0x1a becomes "1a", and the text is twice as
// long as the input.
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < size; ++k) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
    return out;
}

// EVP_Digest reports the length it wrote, 32 bytes for SHA-256, so the text has 64 characters
// although the buffer fits the largest digest.
std::string Sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

// Names no one can guess: tokens and run ids.
std::string RandomId(size_t bytes) {
    // Bounds the argument: bytes must not exceed 32. The callers ask for 16 and 8, which give ids
    // of 32 and 16 characters.
    unsigned char buffer[32];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // carries on from what it has. The id is built only when the whole length is random.
    while (got < bytes) {
        const ssize_t n = getrandom(buffer + got, bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return Hex(buffer, bytes);
}

HttpResponse Json(int status, const json& value) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    // With replace, invalid UTF-8 in a string comes out as U+FFFD; the default handler would throw
    // instead.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    return r;
}

HttpResponse Error(int status, const std::string& words) {
    return Json(status, json{{"error", words}});
}

// A run without a day gets an explicit null, so readers find the key either way.
json DayJson(const std::optional<std::string>& day) {
    return day ? json(*day) : json(nullptr);
}

json RunJson(const BoardRun& run, int64_t rank) {
    return json{{"id", run.id},
                {"mode", run.mode},
                {"score", run.score},
                {"name", run.name},
                {"day", DayJson(run.day)},
                {"rank", rank},
                {"pace", run.pace},
                {"when", UtcTime(run.acceptedMs)}};
}

// Decide uses this to keep other modes out of the store, and TableOf to keep them out of the cache
// keys.
bool IsMode(const std::string& mode) {
    return mode == "classic" || mode == "one-screen";
}

}  // namespace

// For a recording of 600000 ms the allowed lateness runs from -5000 to 12000 + 5000 = 17000 ms.
// Sent 610000 ms after the session began it is 10000 late and passes; at 620000 it is 20000 late
// and fails.
bool PaceChecked(int64_t realMs, int64_t spanMs) {
    const int64_t late = realMs - spanMs;
    return late >= kPaceEarlyMs &&
           late <= static_cast<int64_t>(static_cast<double>(spanMs) * kPaceSlowShare) + kPaceLateMs;
}

namespace {

// The buffer holds 31 characters and the terminator; the longer of the two formats in use needs 20
// for a four-digit year.
std::string UtcText(int64_t ms, const char* format) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

std::string UtcDay(int64_t ms) {
    return UtcText(ms, "%Y-%m-%d");
}

std::string UtcTime(int64_t ms) {
    return UtcText(ms, "%Y-%m-%dT%H:%M:%SZ");
}

bool IsDay(const std::string& text) {
    // The shape is settled first, so that stoi below sees nothing but digits and cannot throw.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[k] < '0' || text[k] > '9')
            return false;
    }
    std::tm t{};
    t.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(text.substr(8, 2));
    // timegm normalises t in place, so the numbers as written are copied first. For 2026-02-30
    // they are month 1 (counted from 0) and day 30, while the date read back is month 2, day 2,
    // and the text is turned down.
    const int year = t.tm_year, month = t.tm_mon, day = t.tm_mday;
    // The date a calendar has: timegm moves 2026-02-30 to March.
    const time_t at = timegm(&t);
    std::tm back{};
    gmtime_r(&at, &back);
    return back.tm_year == year && back.tm_mon == month && back.tm_mday == day;
}

// The two limits read options_, not the parameter it was moved from. That depends on options_
// being declared before them, since members are initialised in order of declaration.
Board::Board(BoardStore& store, BoardOptions options)
    : store_(store),
      options_(std::move(options)),
      submissions_(options_.submissionsPerMinute),
      sessions_(options_.sessionsPerMinute) {
    // Filled in before any thread exists, because Now calls nowMs with neither a lock nor a test
    // for an empty function.
    if (!options_.nowMs) {
        options_.nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

Board::~Board() {
    Stop();
}

int64_t Board::Now() const {
    return options_.nowMs();
}

// A second call while running adds no threads. Work and Collect both begin by taking mutex_, so
// none of them gets going until the whole set has been created.
void Board::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return;
    running_ = true;
    for (int k = 0; k < options_.workers; ++k)
        threads_.emplace_back([this] { Work(); });
    threads_.emplace_back([this] { Collect(); });
}

void Board::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        // Set under the lock, which is then released before the joins: both loops need mutex_ to
        // see the flag, and joining while holding it would hang. A worker in the middle of a
        // playback finishes that job first, so Stop can take as long.
        running_ = false;
    }
    jobsAdded_.notify_all();
    answersReady_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    // Clients still waiting are told, not left hanging.
    std::map<int64_t, Waiter> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out so that done runs without mutex_. The collector has been joined by now and
        // can't answer the same waiter as well.
        left.swap(waiters_);
    }
    for (auto& [id, w] : left)
        w.done(Error(503, "the server is stopping; submit the recording again"));
}

// The HTTP server asks this before it has the body, so the answer rests on method and path alone.
size_t Board::BodyLimit(const std::string& method, const std::string& path) const {
    return method == "POST" && path == "/api/runs" ? options_.maxRecordingBytes : kSmallBody;
}

void Board::Handle(const HttpRequest& request, std::function<void(HttpResponse)> done) {
    const std::string& p = request.path;
    const std::string& m = request.method;
    try {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Paths outside the API are files of the web page.
        if (p.rfind("/api/", 0) != 0) {
            if (m != "GET" && m != "HEAD")
                return done(Error(405, "only GET and HEAD here"));
            return done(ServeStatic(options_.webRoot, request));
        }
        if (p == "/api/sessions")
            return done(m == "POST" ? NewSession(request) : Error(405, "use POST"));
        if (p == "/api/runs") {
            if (m != "POST")
                return done(Error(405, "use POST"));
            return Submit(request, std::move(done));
        }
        if (p == "/api/health")
            return done(m == "GET" || m == "HEAD" ? Health() : Error(405, "use GET"));
        const bool read = m == "GET" || m == "HEAD";
        const std::string tables = "/api/tables/";
        if (p.rfind(tables, 0) == 0)
            return done(read ? TableOf(p.substr(tables.size()), request) : Error(405, "use GET"));
        const std::string runs = "/api/runs/";
        if (p.rfind(runs, 0) == 0) {
            std::string id = p.substr(runs.size());
            const std::string replay = "/replay";
            // "/api/runs/ab12/replay" asks for the recording of run "ab12". The size test wants at
            // least one character before the suffix, so a bare "/replay" counts as an id.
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
        return done(Error(500, "the board's database failed; try again"));
    }
}

HttpResponse Board::NewSession(const HttpRequest& request) {
    const int64_t now = Now();
    // Asked before the token is made, so a refused request writes nothing to the store.
    if (!sessions_.Allow(request.clientAddress, now))
        return Error(429, "too many sessions from this address; wait a minute");
    BoardSession s{RandomId(16), now, now + options_.sessionLifetimeMs, false};
    store_.AddSession(s);
    return Json(201, json{{"token", s.token}, {"expires", UtcTime(s.expiresMs)}});
}

void Board::Submit(const HttpRequest& request, std::function<void(HttpResponse)> done) {
    const int64_t now = Now();
    if (request.body.size() > options_.maxRecordingBytes)
        return done(Error(413, "a recording is at most " +
                                   std::to_string(options_.maxRecordingBytes) + " bytes"));
    // Tested before hashing and before the store is touched, so a file of another kind costs
    // little.
    if (request.body.size() < sizeof kMagic - 1 ||
        request.body.compare(0, sizeof kMagic - 1, kMagic, sizeof kMagic - 1) != 0)
        return done(Error(400, "not a recorded game"));
    // The lookup by hash comes before the rate limit: sending a stored recording again returns its
    // run with 200 and uses up none of the address's allowance.
    const std::string hash = Sha256(request.body);
    // The same bytes are the same run, however often they come.
    if (auto existing = store_.RunByHash(hash))
        return done(Json(200, RunJson(*existing, store_.RankOf(*existing, false))));
    if (!submissions_.Allow(request.clientAddress, now))
        return done(Error(429, "too many submissions from this address; wait a minute"));
    // A submission without a session is no error; its run can still rank, with its pace left
    // "unchecked".
    std::string session;
    const auto token = request.query.find("session");
    if (token != request.query.end())
        session = token->second;
    // The waiter needs the id that the store gives out, so the job goes in first. A quick worker
    // may finish it before the waiter is registered; the answer is still found, as Collect asks
    // for the ids of the current waiters on each pass and doesn't depend on the signal.
    const int64_t id = store_.AddJob({0, hash, session, now, request.body});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiters_[id] = {now + options_.answerWaitMs, std::move(done)};
    }
    jobsAdded_.notify_one();
}

// Runs on a worker thread and may throw when the store does; Work turns that into a 500 answer.
BoardAnswer Board::Decide(const BoardJob& job, const Verdict& v) {
    auto error = [](int status, const std::string& words) {
        return BoardAnswer{status, json{{"error", words}}.dump()};
    };
    // Only Verified gets past the switch. 500 marks a playback that could not be carried out,
    // while 400 and 422 put the cause in the recording.
    switch (v.kind) {
        case Verdict::Kind::Broken:
            std::fprintf(stderr, "plimbo-board: verifier: %s\n", v.words.c_str());
            return error(500, "the board could not play the recording back: " + v.words);
        case Verdict::Kind::Refused:
            return error(400, v.words);
        case Verdict::Kind::Diverged:
        case Verdict::Kind::Failed:
            return error(422, v.words);
        case Verdict::Kind::Verified:
            break;
    }
    // An empty acceptedVersion lets recordings of any version through.
    if (!options_.acceptedVersion.empty() && v.version != options_.acceptedVersion)
        return error(422, "recorded by plimbo " + v.version + "; this board ranks plimbo " +
                              options_.acceptedVersion);
    if (!v.entered || !IsMode(v.mode))
        return error(422, "verified, but no game of the recording entered a high-score table");
    BoardRun run;
    run.id = RandomId(8);
    run.hash = job.hash;
    run.mode = v.mode;
    run.score = v.score;
    run.name = v.name;
    run.acceptedMs = Now();
    run.version = v.version;
    run.seed = v.seed;
    run.spanMs = v.spanMs;
    // The day is the seed's, never what the file says of its date: today's
    // or, for a game that ended after midnight, yesterday's.
    for (const int64_t back : {int64_t{0}, int64_t{86400000}}) {
        // Counted from when the job was received, so waiting in the queue past midnight changes
        // nothing. A recording received on 2026-12-21 at 00:10 UTC is tried against the seeds of
        // 2026-12-21 and then 2026-12-20; if neither matches, the run has no day.
        const std::string day = UtcDay(job.receivedMs - back);
        if (DailySeed(day) == v.seed) {
            run.day = day;
            break;
        }
    }
    run.pace = "unchecked";
    if (!job.session.empty()) {
        const auto s = store_.FindSession(job.session);
        // A session that is unknown, used or expired costs the run only its "checked" mark, not
        // its place. Expiry too is judged at the time of receipt, so a long queue doesn't use up
        // the session.
        if (s && !s->used && job.receivedMs <= s->expiresMs &&
            PaceChecked(job.receivedMs - s->createdMs, v.spanMs))
            run.pace = "checked";
    }
    // The store may hand back another run than the one passed in, so the ranks and the body below
    // are built from what it returned.
    const BoardRun stored = store_.AddRun(run, job.recording, job.session);
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        // Must follow AddRun: if the cache were emptied first, a reader could fill it with the old
        // table before the run was stored.
        tables_.clear();
    }
    json body = RunJson(stored, store_.RankOf(stored, false));
    if (stored.day)
        body["day_rank"] = store_.RankOf(stored, true);
    // The fresh random id tells the cases apart: if it came back, this call created the run (201),
    // otherwise the run was there already (200).
    return {stored.id == run.id ? 201 : 200, body.dump()};
}

void Board::Work() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Looked at only between jobs, so a job once taken is carried through to FinishJob.
            if (!running_)
                return;
        }
        std::optional<BoardJob> job;
        try {
            const int64_t now = Now();
            // The second time is the cut-off for stale jobs, ten minutes back: at now = 700000 it
            // is 100000.
            job = store_.TakeJob(now, now - kStaleJobMs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: taking a job: %s\n", e.what());
        }
        // A throw from TakeJob ends up here as well, so a failing store is tried again after a
        // pause and not in a tight loop.
        if (!job) {
            // Other servers' jobs arrive without a word: look again soon.
            std::unique_lock<std::mutex> lock(mutex_);
            jobsAdded_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        BoardAnswer answer;
        try {
            // Played back with no lock held, so requests and the other workers go on meanwhile. A
            // throw still yields an answer to store, which spares the client the wait until its
            // deadline.
            answer = Decide(*job, Verify(options_.verifier, job->recording));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: verifying: %s\n", e.what());
            answer = {500, json{{"error", "the board's database failed; try again"}}.dump()};
        }
        try {
            store_.FinishJob(job->id, answer);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: finishing a job: %s\n", e.what());
        }
        // Only shortens the wait: a signal sent while the collector is busy is lost, but its next
        // wait ends after 20 ms anyway.
        answersReady_.notify_one();
    }
}

void Board::Collect() {
    // With a real clock, zero makes the first pass sweep at once, and later ones about once a
    // minute. After a throw the value stays as it was, so the next pass tries again.
    int64_t lastSweep = 0;
    for (;;) {
        std::vector<int64_t> ids;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            answersReady_.wait_for(lock, std::chrono::milliseconds(20));
            if (!running_)
                return;
            // The ids are copied so that the store can be asked without mutex_ held. Submissions
            // registered meanwhile have their turn on the next pass.
            for (const auto& [id, w] : waiters_)
                ids.push_back(id);
        }
        const int64_t now = Now();
        std::vector<std::pair<int64_t, BoardAnswer>> answers;
        try {
            if (!ids.empty())
                answers = store_.CollectAnswers(ids);
            if (now - lastSweep > 60000) {
                store_.Sweep(now - kStaleJobMs);
                lastSweep = now;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: collecting answers: %s\n", e.what());
        }
        std::vector<std::pair<std::function<void(HttpResponse)>, HttpResponse>> replies;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, answer] : answers) {
                auto it = waiters_.find(id);
                if (it == waiters_.end())
                    continue;
                // Parsed with exceptions off, since nothing here would catch a throw on this
                // thread; Json then adds the usual headers.
                HttpResponse r = Json(answer.status, json::parse(answer.body, nullptr, false));
                replies.emplace_back(std::move(it->second.done), std::move(r));
                waiters_.erase(it);
            }
            // Deadlines come after the answers, so an answer that arrives together with its
            // deadline still goes out. Only the waiter is dropped: the job stays in the store and
            // can still be verified.
            for (auto it = waiters_.begin(); it != waiters_.end();) {
                if (it->second.deadlineMs < now) {
                    replies.emplace_back(
                        std::move(it->second.done),
                        Error(503,
                              "the playback is still waiting its turn; submit the same "
                              "recording again later for its answer"));
                    it = waiters_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Called after the lock is released, because done runs the transport's code, which takes
        // locks of its own.
        for (auto& [done, r] : replies)
            done(std::move(r));
    }
}

HttpResponse Board::TableOf(const std::string& mode, const HttpRequest& request) {
    if (!IsMode(mode))
        return Error(404, "no such table: the modes are classic and one-screen");
    // An empty day stands for the table of all days, so the cache keys look like "classic " and
    // "classic 2026-12-21".
    std::string day;
    const auto d = request.query.find("day");
    if (d != request.query.end()) {
        day = d->second;
        // Checked before the text becomes part of a cache key or reaches the store.
        if (!IsDay(day))
            return Error(400, "day must be a date, YYYY-MM-DD");
    }
    const std::string key = mode + " " + day;
    // Taken before the store is read, so a table's age includes the time the reading took.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        const auto cached = tables_.find(key);
        if (cached != tables_.end() && now - cached->second.readAt < kTableFreshFor) {
            // Json supplies the status and headers; its body is then replaced by the text already
            // serialised.
            HttpResponse r = Json(200, json());
            r.body = cached->second.body;
            return r;
        }
    }
    json entries = json::array();
    // Simply the position in the store's order, from 1, so runs with equal scores still get
    // different numbers here.
    int64_t rank = 0;
    for (const BoardRun& run : store_.Table(mode, day, kTableSize)) {
        entries.push_back(json{{"rank", ++rank},
                               {"name", run.name},
                               {"score", run.score},
                               {"id", run.id},
                               {"when", UtcTime(run.acceptedMs)},
                               {"pace", run.pace}});
    }
    HttpResponse r = Json(200, json{{"mode", mode},
                                    {"day", day.empty() ? json(nullptr) : json(day)},
                                    {"entries", entries}});
    // The lock was not held during the read, so a slow query doesn't hold up hits on other tables.
    // Two requests may read the same table at once; the later one to finish stays in the cache.
    std::lock_guard<std::mutex> lock(tablesMutex_);
    tables_[key] = {now, r.body};
    return r;
}

HttpResponse Board::RunOf(const std::string& id, bool replay) {
    const auto run = store_.RunById(id);
    if (!run)
        return Error(404, "no such run");
    if (!replay)
        return Json(200, RunJson(*run, store_.RankOf(*run, false)));
    // Fetched apart from the run, so the bytes can be absent even though the run was found.
    const auto bytes = store_.Recording(id);
    if (!bytes)
        return Error(404, "no such run");
    HttpResponse r;
    r.contentType = "application/octet-stream";
    r.body = *bytes;
    // Names the download by mode and score, such as classic-1200.plimbo-replay.
    r.headers = {{"Content-Disposition", "attachment; filename=\"" + run->mode + "-" +
                                             std::to_string(run->score) + ".plimbo-replay\""},
                 {"X-Content-Type-Options", "nosniff"}};
    return r;
}

HttpResponse Board::Health() {
    return Json(200, json{{"version", options_.acceptedVersion}, {"database", store_.Kind()}});
}
