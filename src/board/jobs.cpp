// The queue of recordings waiting for their playback: the workers that play
// them and the collector that hands each answer to the client waiting for it.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/answers.h"
#include "board/board.h"

using nlohmann::json;

namespace {

// A job taken but not finished for this long belonged to a server that died.
constexpr int64_t kStaleJobMs = 10 * 60 * 1000;

}  // namespace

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
        left.swap(waiters_);
    }
    for (auto& [id, w] : left)
        w.done(Error(503, "the server is stopping; submit the recording again"));
}

void Board::Enqueue(const BoardJob& job, std::function<void(HttpResponse)> done) {
    const int64_t id = store_.AddJob(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiters_[id] = {job.receivedMs + options_.answerWaitMs, std::move(done)};
    }
    jobsAdded_.notify_one();
}

void Board::Work() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!running_)
                return;
        }
        std::optional<BoardJob> job;
        try {
            const int64_t now = Now();
            job = store_.TakeJob(now, now - kStaleJobMs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plimbo-board: taking a job: %s\n", e.what());
        }
        if (!job) {
            // Other servers' jobs arrive without a word: look again soon.
            std::unique_lock<std::mutex> lock(mutex_);
            jobsAdded_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        BoardAnswer answer;
        try {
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
        answersReady_.notify_one();
    }
}

void Board::Collect() {
    int64_t lastSweep = 0;
    for (;;) {
        std::vector<int64_t> ids;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            answersReady_.wait_for(lock, std::chrono::milliseconds(20));
            if (!running_)
                return;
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
                HttpResponse r = Json(answer.status, json::parse(answer.body, nullptr, false));
                replies.emplace_back(std::move(it->second.done), std::move(r));
                waiters_.erase(it);
            }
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
        for (auto& [done, r] : replies)
            done(std::move(r));
    }
}
