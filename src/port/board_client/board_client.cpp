#include "port/board_client/board_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "machine/atomic_file.h"
#include "machine/files.h"
#include "port/board_client/curl_library.h"
#include "port/port.h"
#include "port/record/record.h"
#include "port/record/record_format.h"
#include "port/record/record_session.h"
#include "port/settings/config.h"
#include "port/settings/option_paths.h"
#include "port/settings/options.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

// A board's answers are a few hundred bytes; anything far larger is not one.
constexpr size_t kReplyMaxBytes = 64u << 10;
constexpr long kConnectSeconds = 5;
// The board holds a submission for up to two minutes while its playback
// waits for a turn, then answers 503; the client waits a little longer, so
// it hears that answer rather than giving up on a run the board still has.
constexpr long kRunSeconds = 150;
// A session or the day's seed is worth having only while its game starts.
constexpr long kAskSeconds = 10;
constexpr const char* kQueuePrefix = "run-";
constexpr const char* kQueueSuffix = ".plimbo-replay";
// At exit a run being sent gets this long to finish; it stays queued if not.
constexpr auto kExitGrace = std::chrono::seconds(3);

std::atomic<bool> abortTransfers{false};
// Sessions and the day's seed are of no use once the program ends: their
// transfers stop at once, without the grace a run gets.
std::atomic<bool> abortAsking{false};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body.size() + n > kReplyMaxBytes)
        return 0;  // ends the transfer with an error
    body.append(data, n);
    return n;
}

int Progress(void* asking, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return abortTransfers.load() || (asking != nullptr && abortAsking.load()) ? 1 : 0;
}

struct HttpAnswer {
    long status = 0;  // 0: no answer
    std::string body;
    std::string error;
};

// One request to a board: a POST of body, or a GET when body is nullptr.
// Only http and https, never a redirect, certificates checked, bounded in
// time and in the size of the answer.
HttpAnswer Transfer(const std::string& url, const std::string* body, const char* contentType,
                    long seconds, bool asking = false) {
    HttpAnswer answer;
    const CurlLibrary* c = CurlLibraryLoaded();
    if (c == nullptr) {
        answer.error = "libcurl is not installed";
        return answer;
    }
    CURL* curl = c->easyInit();
    if (curl == nullptr) {
        answer.error = "cannot start a transfer";
        return answer;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (body != nullptr)
        headers = c->slistAppend(headers, (std::string("Content-Type: ") + contentType).c_str());
    headers = c->slistAppend(headers, "Accept: application/json");
    headers = c->slistAppend(headers, "Expect:");
    c->easySetopt(curl, CURLOPT_URL, url.c_str());
    c->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    c->easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    c->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easySetopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    c->easySetopt(curl, CURLOPT_TIMEOUT, seconds);
    if (body != nullptr) {
        c->easySetopt(curl, CURLOPT_POST, 1L);
        c->easySetopt(curl, CURLOPT_POSTFIELDS, body->data());
        c->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    c->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    c->easySetopt(curl, CURLOPT_USERAGENT, "plimbo/" PLIMBO_VERSION);
    c->easySetopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    c->easySetopt(curl, CURLOPT_WRITEDATA, &answer.body);
    c->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    c->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    c->easySetopt(curl, CURLOPT_XFERINFODATA, asking ? static_cast<void*>(&abortAsking) : nullptr);
    c->easySetopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = c->easyPerform(curl);
    if (code == CURLE_OK) {
        c->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.error = errorText[0] != '\0' ? errorText : c->easyStrerror(code);
        answer.body.clear();
    }
    c->slistFreeAll(headers);
    c->easyCleanup(curl);
    return answer;
}

std::string Escape(const std::string& text) {
    std::string out;
    const CurlLibrary* c = CurlLibraryLoaded();
    char* escaped =
        c == nullptr ? nullptr : c->easyEscape(nullptr, text.data(), static_cast<int>(text.size()));
    if (escaped != nullptr) {
        out = escaped;
        c->free(escaped);
    }
    return out;
}

nlohmann::json ParseJson(const std::string& body) {
    return nlohmann::json::parse(body, nullptr, false);
}

std::string TextField(const nlohmann::json& j, const char* name) {
    if (j.is_object() && j.contains(name) && j[name].is_string())
        return j[name].get<std::string>();
    return "";
}

// Only what a person can read goes to a message over the picture.
std::string Printable(std::string text, size_t max) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F)
            c = '?';
    }
    if (text.size() > max)
        text = text.substr(0, max - 3) + "...";
    return text;
}

bool ReadRun(const std::string& path, std::string& bytes) {
    return ReadSmallFile(path, bytes, kRecordMaxBytes) == FileError::kNone;
}

// The session a queued run was recorded with rides in its file's name
// ("run-TIME-PID-SERIAL-sTOKEN.plimbo-replay"), so a resend submits the token
// the recording holds: the only one the board can match it with.
std::string UtcToday() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

bool TokenFitsName(const std::string& token) {
    if (token.empty() || token.size() > 128)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// "?session=T&name=N", each when known.
std::string RunQuery(const std::string& token, const std::string& name) {
    std::string query;
    if (!token.empty())
        query += "?session=" + Escape(token);
    if (!name.empty())
        query += (query.empty() ? "?" : "&") + std::string("name=") + Escape(name);
    return query;
}

// --- The client's two threads ----------------------------------------------
//
// One sends runs (each may be held by the board for minutes); the other
// asks for sessions, which must arrive while their game is played, so a
// silent or slow board holding a run never delays them, and a slow session
// never delays a run.

struct Outgoing {
    std::string bytes;
    std::string path;   // its copy in board-queue/ ("": none could be written)
    std::string token;  // the session the game was played in ("": none)
    uint64_t serial = 0;
    bool resent = false;  // from an earlier start's queue
};

struct Client {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Outgoing> runs;        // this start's games, sent first
    std::deque<std::string> resends;  // what earlier starts could not send
    bool sending = false;
    bool asking = false;
    bool sessionWanted = false;
    bool dailyWanted = false;  // --daily: the board's seed of the day
    std::string dailyDay;      // the day whose seed came ("": none yet)
    bool stopping = false;
    std::thread* sender = nullptr;  // both ended and freed by BoardClientStop
    std::thread* asker = nullptr;
    std::string base;
    std::string queueFolder;  // absolute: the game may change folder later
    uint64_t games = 0;       // games started
    std::string token;        // the session of the game being played
    uint64_t lastSerial = 0;  // of the last game's run; 0: none since a game started
};

Client& TheClient() {
    static Client* client = new Client;
    return *client;
}

std::string Unchecked(const Outgoing& run) {
    if (run.resent)
        return "sent late";
    if (run.token.empty())
        return "no session at its start";
    return "";
}

BoardReply Send(Client& w, Outgoing& run) {
    std::string url = BoardEndpoint(w.base, "api/runs") + RunQuery(run.token, PortBoardName());
    const HttpAnswer a = Transfer(url, &run.bytes, "application/octet-stream", kRunSeconds);
    BoardReply reply = ReadRunReply(a.status, a.body, a.error, Unchecked(run));
    if (!reply.keep && !run.path.empty())
        unlink(run.path.c_str());
    {
        // What the player sees is about the last game only.
        std::lock_guard<std::mutex> lock(w.mutex);
        if (run.serial != 0 && run.serial == w.lastSerial && !abortTransfers)
            BoardSetAnswer(reply.text);
    }
    if (!reply.accepted && !abortTransfers)
        std::fprintf(stderr, "plimbo: %s%s\n", reply.text.c_str(),
                     reply.detail.empty() ? "" : (" (" + reply.detail + ")").c_str());
    return reply;
}

void SenderLoop() {
    Client& w = TheClient();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.stopping || !w.runs.empty() || !w.resends.empty(); });
        // At exit what is left goes on being sent until the grace ends.
        if (abortTransfers || (w.runs.empty() && w.resends.empty()))
            break;
        Outgoing run;
        if (!w.runs.empty()) {
            run = std::move(w.runs.front());
            w.runs.pop_front();
        } else {
            run.path = std::move(w.resends.front());
            w.resends.pop_front();
            run.resent = true;
        }
        w.sending = true;
        lock.unlock();
        if (run.resent) {
            std::string name = fs::path(run.path).filename().string();
            name.resize(name.size() - std::strlen(kQueueSuffix));
            // "-s" and the token, after the serial; older names have none.
            const std::string last = name.substr(name.rfind('-') + 1);
            if (last.size() > 1 && last[0] == 's' && TokenFitsName(last.substr(1)))
                run.token = last.substr(1);
        }
        bool later = false;
        if (!run.resent || ReadRun(run.path, run.bytes))
            later = Send(w, run).keep;
        lock.lock();
        // A board that cannot take one of the old runs now will not take the
        // others either: they wait for the next start.
        if (later && run.resent)
            w.resends.clear();
        w.sending = false;
        w.changed.notify_all();
    }
    w.sending = false;
    w.changed.notify_all();
}

std::string AskSession(const Client& w) {
    const std::string none;
    const HttpAnswer a = Transfer(BoardEndpoint(w.base, "api/sessions"), &none, "application/json",
                                  kAskSeconds, true);
    const std::string token = a.status == 201 ? TextField(ParseJson(a.body), "token") : "";
    // A token is sent back in an address and kept in a file name.
    return TokenFitsName(token) ? token : "";
}

// The board's seed of the UTC day, for a daily game: only the board's ranks
// as the day's (the local one is a public hash anyone can practise ahead).
void AskDaily(Client& w, std::unique_lock<std::mutex>& lock) {
    w.dailyWanted = false;
    w.asking = true;
    lock.unlock();
    const HttpAnswer a =
        Transfer(BoardEndpoint(w.base, "api/daily"), nullptr, "", kAskSeconds, true);
    std::string day;
    uint32_t seed = 0;
    const bool read = ReadDailyReply(a.status, a.body, day, seed);
    lock.lock();
    w.asking = false;
    if (read && !w.stopping) {
        w.dailyDay = day;
        BoardDailySeedArrived(day, seed);
    }
    w.changed.notify_all();
}

void AskerLoop() {
    Client& w = TheClient();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.stopping || w.sessionWanted || w.dailyWanted; });
        if (w.stopping)
            break;
        // The day's seed first: the game about to start plays it.
        if (w.dailyWanted) {
            AskDaily(w, lock);
            continue;
        }
        w.sessionWanted = false;
        w.asking = true;
        const uint64_t game = w.games;
        lock.unlock();
        const std::string token = AskSession(w);
        lock.lock();
        w.asking = false;
        // A session that comes after its game was left is not that game's.
        // Handed over under the lock, so a game that starts meanwhile
        // cannot come between the client's note of it and the recording's.
        if (!token.empty() && game == w.games && !w.stopping) {
            w.token = token;
            BoardSessionArrived(token);
        }
        w.changed.notify_all();
    }
    w.asking = false;
    w.changed.notify_all();
}

// Keeps board-queue/ to fewer than limit runs, the oldest going first.
void BoundQueue(const std::string& folder, size_t limit) {
    std::vector<std::string> queued = QueuedRuns(folder);
    for (size_t k = 0; queued.size() - k >= limit && k < queued.size(); ++k) {
        if (unlink(queued[k].c_str()) == 0)
            std::fprintf(stderr,
                         "plimbo: board-queue/ holds %zu games not yet sent; the oldest, %s, "
                         "is dropped\n",
                         kBoardQueueMax, fs::path(queued[k]).filename().string().c_str());
    }
}

}  // namespace

// At exit: a run being sent may finish; every other stays in board-queue/
// for the next start, and the player is told. A thread that will not stop
// at once is left to the end of the process.
void BoardClientStop() {
    Client& w = TheClient();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.sender == nullptr)
        return;
    w.stopping = true;
    abortAsking = true;
    w.changed.notify_all();
    w.changed.wait_for(lock, kExitGrace, [&] {
        return !w.sending && !w.asking && w.runs.empty() && w.resends.empty();
    });
    abortTransfers = true;
    const bool done =
        w.changed.wait_for(lock, std::chrono::seconds(2), [&] { return !w.sending && !w.asking; });
    std::thread* threads[] = {w.sender, w.asker};
    w.sender = w.asker = nullptr;
    const std::string folder = w.queueFolder;
    lock.unlock();
    for (std::thread* t : threads) {
        if (done)
            t->join();
        else
            t->detach();
        delete t;
    }
    if (done) {
        // Both threads are gone: a later start (a test's) begins afresh.
        lock.lock();
        w.stopping = false;
        w.runs.clear();
        w.resends.clear();
        w.sessionWanted = false;
        w.dailyWanted = false;
        w.dailyDay.clear();
        w.token.clear();
        w.lastSerial = 0;
        abortTransfers = false;
        abortAsking = false;
        lock.unlock();
    }
    if (const size_t left = QueuedRuns(folder).size(); left > 0)
        std::fprintf(stderr, "plimbo: %zu game%s not sent to the board yet, kept in %s\n", left,
                     left == 1 ? "" : "s", folder.c_str());
}

namespace {

void Start(const std::string& url) {
    Client& w = TheClient();
    if (w.sender != nullptr)
        return;
    CurlLibraryLoaded();  // before any thread uses it
    w.base = url;
    std::error_code ec;
    w.queueFolder = (fs::current_path(ec) / "board-queue").string();
    BoundQueue(w.queueFolder, kBoardQueueMax + 1);
    for (std::string& path : QueuedRuns(w.queueFolder))
        w.resends.push_back(std::move(path));
    w.dailyWanted = PlatformGetOptions().daily;
    w.sender = new std::thread(SenderLoop);
    w.asker = new std::thread(AskerLoop);
    static const bool stopAtExit = std::atexit(BoardClientStop) == 0;
    (void)stopAtExit;
}

void GameStarted() {
    LearnBoardName();
    Client& w = TheClient();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.sender == nullptr || w.stopping)
        return;
    ++w.games;
    w.token.clear();
    w.lastSerial = 0;
    BoardSetAnswer("");
    w.sessionWanted = true;
    // A daily game after midnight plays the new day's seed.
    if (PlatformGetOptions().daily && !w.dailyDay.empty() && w.dailyDay != UtcToday())
        w.dailyWanted = true;
    w.changed.notify_all();
}

// In the game's flow, as the game ends: the run is written to board-queue/
// before anything is sent, so neither a board that never answers nor the
// program's end loses it.
void RunRecorded(const std::string& recording) {
    LearnBoardName();
    Client& w = TheClient();
    static std::atomic<uint64_t> serials{0};
    Outgoing run;
    run.bytes = recording;
    run.serial = ++serials;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.sender == nullptr || w.stopping)
            return;
        run.token = w.token;
        w.lastSerial = run.serial;
        folder = w.queueFolder;
    }
    BoardSetAnswer("Board: sending...");
    BoundQueue(folder, kBoardQueueMax);
    std::string error;
    run.path = QueueRun(folder, recording, error, run.token);
    if (run.path.empty())
        std::fprintf(stderr, "plimbo: the run is not kept for a retry: %s\n", error.c_str());
    std::lock_guard<std::mutex> lock(w.mutex);
    w.runs.push_back(std::move(run));
    w.changed.notify_all();
}

int SubmitFile(const std::string& url, const std::string& path) {
    std::string bytes;
    const FileError failure = ReadSmallFile(path, bytes, kRecordMaxBytes);
    if (failure != FileError::kNone) {
        std::fprintf(
            stderr, "%s: cannot read it (%s)\n", GivenName(path).c_str(),
            failure == FileError::kTooLarge ? TooLargeWords().c_str() : FileErrorMessage(failure));
        return 2;
    }
    const HttpAnswer a = Transfer(BoardEndpoint(url, "api/runs") + RunQuery("", PortBoardName()),
                                  &bytes, "application/octet-stream", kRunSeconds);
    const BoardReply reply = ReadRunReply(a.status, a.body, a.error, "sent from a file");
    if (!reply.accepted) {
        std::fprintf(stderr, "%s: %s\n", GivenName(path).c_str(), reply.text.c_str());
        return 1;
    }
    std::printf("%s\n", reply.text.c_str());
    // The whole answer too, for scripts: written again as plain ASCII JSON,
    // so nothing the board sent reaches the terminal as control characters.
    std::printf("%s\n", ParseJson(a.body).dump(-1, ' ', true).c_str());
    return 0;
}

BoardClient MakeClient() {
    BoardClient c;
    c.start = Start;
    c.gameStarted = GameStarted;
    c.runRecorded = RunRecorded;
    c.submitFile = SubmitFile;
    return c;
}

// The playback's time of a divergence, "(0:12.345)" in its words, as "0:12".
std::string DivergedAt(const std::string& why) {
    const size_t open = why.find('(');
    if (open == std::string::npos)
        return "";
    const size_t colon = why.find(':', open);
    if (colon == std::string::npos || colon == open + 1 || colon + 3 > why.size())
        return "";
    const std::string minutes = why.substr(open + 1, colon - open - 1);
    const std::string seconds = why.substr(colon + 1, 2);
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 6 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(minutes) && digits(seconds) && seconds.size() == 2 ? minutes + ":" + seconds : "";
}

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// What a refusal means, in a sentence a player reads; the board's own words
// go to the terminal only.
std::string RefusalWords(long status, const std::string& why) {
    if (status == 413)
        return "Not counted: this recording is too large for the board.";
    if (Has(why, "diverged")) {
        const std::string at = DivergedAt(why);
        return "Not counted: this recording does not match the game" +
               (at.empty() ? std::string(".") : " (at " + at + ")");
    }
    if (Has(why, "not a recorded game"))
        return "Not counted: this file is not a recording of the game.";
    if (Has(why, "cut short"))
        return "Not counted: this recording is cut short.";
    if (Has(why, "format version") || Has(why, "recorded by"))
        return "Not counted: the board runs another version of the game.";
    if (Has(why, "no game") || Has(why, "no completed game"))
        return "Not counted: this recording holds no finished game.";
    if (Has(why, "name"))
        return "Not counted: the board refused the name.";
    if (status == 422)
        return "Not counted: the board could not check this recording.";
    return "Not counted: the board cannot read this recording.";
}

}  // namespace

void InstallBoardClient() {
    SetBoardClient(&DesktopBoardClient());
}

const BoardClient& DesktopBoardClient() {
    static const BoardClient client = MakeClient();
    return client;
}

std::string BoardEndpoint(const std::string& base, const std::string& path) {
    if (!base.empty() && base.back() == '/')
        return base + path;
    return base + "/" + path;
}

BoardReply ReadRunReply(long status, const std::string& body, const std::string& transportError,
                        const std::string& uncheckedWhy) {
    BoardReply r;
    const nlohmann::json j = ParseJson(body);
    r.detail = status == 0 ? Printable(transportError, 200) : Printable(TextField(j, "error"), 200);
    if (status == 0) {
        r.keep = true;
        r.text = "Not sent: the board did not answer. It will be sent next time.";
        return r;
    }
    if (status == 201 || status == 200) {
        if (j.is_object() && j.contains("rank") && j["rank"].is_number_integer()) {
            r.accepted = true;
            r.text = "Board: #" + std::to_string(j["rank"].get<int64_t>());
            if (j.contains("day_rank") && j["day_rank"].is_number_integer())
                r.text += ", today's #" + std::to_string(j["day_rank"].get<int64_t>());
            if (TextField(j, "pace") == "unchecked")
                r.text += uncheckedWhy.empty() ? " (pace not checked)"
                                               : " (pace not checked: " + uncheckedWhy + ")";
            return r;
        }
        // Stored, but the answer is not one we understand: sending it again
        // would be the same run.
        r.text = "Board: taken, but its answer has no rank.";
        return r;
    }
    // Too many at once, busy, or the server's own trouble: later. A board
    // that goes on answering so keeps the last kBoardQueueMax games.
    if (status == 408 || status == 429 || status == 503) {
        r.keep = true;
        r.text = "Not sent yet: the board is busy. It will be sent next time.";
        return r;
    }
    if (status >= 500) {
        r.keep = true;
        r.text = "Not sent yet: the board has a fault. It will be sent next time.";
        return r;
    }
    // A moved or wrong address is told once, not retried at every start:
    // the client never follows an address elsewhere.
    if (status >= 300 && status < 400) {
        r.text = "Not sent: the board has moved (status " + std::to_string(status) +
                 "). Check its address.";
        return r;
    }
    if (status != 400 && status != 413 && status != 422) {
        r.text = "Not sent: that address is not a board (status " + std::to_string(status) + ").";
        return r;
    }
    // Refused for what the run is: it will be refused again.
    r.text = RefusalWords(status, r.detail);
    return r;
}

bool ReadDailyReply(long status, const std::string& body, std::string& day, uint32_t& seed) {
    if (status != 200)
        return false;
    const nlohmann::json j = ParseJson(body);
    const std::string d = TextField(j, "day");
    // "YYYY-MM-DD", digits where digits go: the game builds a level of it.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (d[i] < '0' || d[i] > '9')
            return false;
    }
    if (!j.contains("seed") || !j["seed"].is_number_unsigned() ||
        j["seed"].get<uint64_t>() > UINT32_MAX)
        return false;
    day = d;
    seed = static_cast<uint32_t>(j["seed"].get<uint64_t>());
    return true;
}

std::string QueueRun(const std::string& folder, const std::string& bytes, std::string& error,
                     const std::string& token) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return "";
    }
    static std::atomic<unsigned> serial{0};
    const std::string tail = TokenFitsName(token) ? "-s" + token : "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/" + kQueuePrefix +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(serial++) + tail +
                           kQueueSuffix;
        // A new file only: never over anything already there.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return "";
        }
        const bool whole = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
        close(fd);
        if (!whole) {
            error = path + ": " + std::strerror(errno != 0 ? errno : EIO);
            unlink(path.c_str());
            return "";
        }
        return path;
    }
    error = folder + ": no free name";
    return "";
}

std::vector<std::string> QueuedRuns(const std::string& folder) {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const std::string suffix = kQueueSuffix;
        if (name.rfind(kQueuePrefix, 0) != 0 || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code fileEc;
        if (!e.is_regular_file(fileEc) || e.is_symlink(fileEc))
            continue;
        found.emplace_back(e.last_write_time(fileEc), e.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

bool BoardClientIdle(std::chrono::milliseconds timeout) {
    Client& w = TheClient();
    std::unique_lock<std::mutex> lock(w.mutex);
    return w.changed.wait_for(lock, timeout, [&] {
        return !w.sending && !w.asking && !w.sessionWanted && w.runs.empty() && w.resends.empty();
    });
}
