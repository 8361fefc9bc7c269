#include "port/board_client.h"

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

#include "machine/files.h"
#include "port/curl_library.h"
#include "port/option_paths.h"

#ifndef PLIMBO_VERSION
#define PLIMBO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

// A recording is at most this long (the format's own limit).
constexpr size_t kRunMaxBytes = 8u << 20;
// A board's answers are a few hundred bytes; anything far larger is not one.
constexpr size_t kReplyMaxBytes = 64u << 10;
constexpr long kConnectSeconds = 5;
constexpr long kTransferSeconds = 30;
constexpr const char* kQueuePrefix = "run-";
constexpr const char* kQueueSuffix = ".plimbo-replay";
// At exit a run being sent gets this long to finish; it stays queued if not.
constexpr auto kExitGrace = std::chrono::seconds(3);

std::atomic<bool> abortTransfers{false};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body.size() + n > kReplyMaxBytes)
        return 0;  // ends the transfer with an error
    body.append(data, n);
    return n;
}

int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return abortTransfers.load() ? 1 : 0;
}

struct HttpAnswer {
    long status = 0;  // 0: no answer
    std::string body;
    std::string error;
};

// One POST to a board. Only http and https, never a redirect, certificates
// checked, bounded in time and in the size of the answer.
HttpAnswer Post(const std::string& url, const std::string& body, const char* contentType) {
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
    c->easySetopt(curl, CURLOPT_TIMEOUT, kTransferSeconds);
    c->easySetopt(curl, CURLOPT_POST, 1L);
    c->easySetopt(curl, CURLOPT_POSTFIELDS, body.data());
    c->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    c->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    c->easySetopt(curl, CURLOPT_USERAGENT, "plimbo/" PLIMBO_VERSION);
    c->easySetopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    c->easySetopt(curl, CURLOPT_WRITEDATA, &answer.body);
    c->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    c->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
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
    return ReadSmallFile(path, bytes, kRunMaxBytes) == FileError::kNone;
}

// --- The worker ----------------------------------------------------------

struct Job {
    enum class Kind { StartSession, Session, Run, Retry } kind = Kind::Session;
    std::string bytes;  // Run: the recording
    std::string path;   // Retry: the queued file
};

struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread* thread = nullptr;  // ended and freed by StopWorker at exit
    std::string base;
    std::string queueFolder;  // absolute: the game may change folder later
    // A session proves a run's pace once, measured from when it was given to
    // the span of the recording sent with it. A recording holds the program's
    // session from its start, so the first run goes with the session asked
    // for then; later ones with the session of their own game's start.
    std::string startToken;
    bool startTokenUsed = false;
    std::string gameToken;
};

Worker& TheWorker() {
    static Worker* worker = new Worker;
    return *worker;
}

// Sends one run; the queued copy goes once the board has decided on it.
void SendRun(Worker& w, const std::string& bytes, const std::string& queued,
             const std::string& token, bool quiet) {
    std::string url = BoardEndpoint(w.base, "api/runs");
    if (!token.empty())
        url += "?session=" + Escape(token);
    const HttpAnswer a = Post(url, bytes, "application/octet-stream");
    const BoardReply reply = ReadRunReply(a.status, a.body, a.error);
    if (!reply.keep && !queued.empty())
        unlink(queued.c_str());
    if (!quiet)
        BoardSetAnswer(reply.text);
    if (!reply.accepted)
        std::fprintf(stderr, "plimbo: %s%s\n", reply.text.c_str(),
                     reply.keep ? " (kept in board-queue/, sent at the next start)" : "");
}

void RunJob(Worker& w, Job& job) {
    switch (job.kind) {
        case Job::Kind::Session:
        case Job::Kind::StartSession: {
            const HttpAnswer a =
                Post(BoardEndpoint(w.base, "api/sessions"), "", "application/json");
            const std::string token = a.status == 201 ? TextField(ParseJson(a.body), "token") : "";
            std::lock_guard<std::mutex> lock(w.mutex);
            (job.kind == Job::Kind::StartSession ? w.startToken : w.gameToken) = token;
            return;
        }
        case Job::Kind::Run: {
            std::string error;
            const std::string queued = QueueRun(w.queueFolder, job.bytes, error);
            if (queued.empty())
                std::fprintf(stderr, "plimbo: the run is not kept for a retry: %s\n",
                             error.c_str());
            std::string token;
            {
                std::lock_guard<std::mutex> lock(w.mutex);
                token = w.startTokenUsed ? w.gameToken : w.startToken;
                w.startTokenUsed = true;
            }
            SendRun(w, job.bytes, queued, token, false);
            return;
        }
        case Job::Kind::Retry: {
            std::string bytes;
            if (ReadRun(job.path, bytes))
                SendRun(w, bytes, job.path, "", true);
            return;
        }
    }
}

void WorkerLoop() {
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.stopping || !w.jobs.empty(); });
        if (w.jobs.empty() || abortTransfers)
            break;
        Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        w.busy = true;
        lock.unlock();
        RunJob(w, job);
        lock.lock();
        w.busy = false;
        w.changed.notify_all();
    }
    w.busy = false;
    w.changed.notify_all();
}

// At exit: a run being sent may finish; what is left stays queued. The
// thread is left to the end of the process if it will not stop at once.
void StopWorker() {
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.thread == nullptr)
        return;
    // Sessions asked for now would not be used.
    std::erase_if(w.jobs, [](const Job& j) {
        return j.kind == Job::Kind::Session || j.kind == Job::Kind::StartSession;
    });
    w.stopping = true;
    w.changed.notify_all();
    w.changed.wait_for(lock, kExitGrace, [&] { return !w.busy && w.jobs.empty(); });
    abortTransfers = true;
    w.jobs.clear();
    const bool done = w.changed.wait_for(lock, std::chrono::seconds(1), [&] { return !w.busy; });
    std::thread* thread = w.thread;
    w.thread = nullptr;
    lock.unlock();
    if (done)
        thread->join();
    else
        thread->detach();
    delete thread;
}

void Enqueue(Job job) {
    Worker& w = TheWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.thread == nullptr || w.stopping)
        return;
    w.jobs.push_back(std::move(job));
    w.changed.notify_all();
}

void Start(const std::string& url) {
    Worker& w = TheWorker();
    if (w.thread != nullptr)
        return;
    CurlLibraryLoaded();  // before any thread uses it
    w.base = url;
    std::error_code ec;
    w.queueFolder = (fs::current_path(ec) / "board-queue").string();
    w.thread = new std::thread(WorkerLoop);
    std::atexit(StopWorker);
    Enqueue({Job::Kind::StartSession, "", ""});
    for (const std::string& path : QueuedRuns(w.queueFolder))
        Enqueue({Job::Kind::Retry, "", path});
}

void GameStarted() {
    Enqueue({Job::Kind::Session, "", ""});
}

void RunRecorded(const std::string& recording) {
    Enqueue({Job::Kind::Run, recording, ""});
}

int SubmitFile(const std::string& url, const std::string& path) {
    std::string bytes;
    const FileError failure = ReadSmallFile(path, bytes, kRunMaxBytes);
    if (failure != FileError::kNone) {
        std::fprintf(
            stderr, "%s: cannot read it (%s)\n", GivenName(path).c_str(),
            failure == FileError::kTooLarge ? "larger than 8 MB" : FileErrorMessage(failure));
        return 2;
    }
    const HttpAnswer a = Post(BoardEndpoint(url, "api/runs"), bytes, "application/octet-stream");
    const BoardReply reply = ReadRunReply(a.status, a.body, a.error);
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

BoardReply ReadRunReply(long status, const std::string& body, const std::string& transportError) {
    BoardReply r;
    if (status == 0) {
        r.keep = true;
        r.text = "Board: not reached (" + Printable(transportError, 60) + ")";
        return r;
    }
    const nlohmann::json j = ParseJson(body);
    if (status == 201 || status == 200) {
        if (j.is_object() && j.contains("rank") && j["rank"].is_number_integer()) {
            r.accepted = true;
            r.text = "Board: #" + std::to_string(j["rank"].get<int64_t>());
            return r;
        }
        // Stored, but the answer is not one we understand: sending it again
        // would be the same run.
        r.text = "Board: an answer without a rank";
        return r;
    }
    const std::string why = Printable(TextField(j, "error"), 60);
    // Refused for what the run is: it will be refused again.
    if (status == 400 || status == 413 || status == 422) {
        r.text =
            "Board: refused (" + (why.empty() ? "status " + std::to_string(status) : why) + ")";
        return r;
    }
    // Busy, too many at once, or the server's own trouble: later.
    r.keep = true;
    r.text =
        "Board: not now (status " + std::to_string(status) + (why.empty() ? "" : ", " + why) + ")";
    return r;
}

std::string QueueRun(const std::string& folder, const std::string& bytes, std::string& error) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return "";
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/" + kQueuePrefix +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(serial++) + kQueueSuffix;
        // A new file only: never over anything already there.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return "";
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        const bool whole = done == bytes.size() && fsync(fd) == 0;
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
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mutex);
    return w.changed.wait_for(lock, timeout, [&] { return !w.busy && w.jobs.empty(); });
}
