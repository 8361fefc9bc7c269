// What the board counts of itself, for /metrics in the Prometheus text
// exposition format. Counters only grow while the server runs; a scrape
// reads them under one lock, so its figures agree with one another.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class BoardMetrics {
  public:
    // An answer to POST /api/runs, by its status.
    void Submission(int status);
    // A playback's real time.
    void Verification(double seconds);
    void TableRead();
    void DatabaseError();
    // A request refused by a limit: "submissions", "sessions", "tables",
    // "queue", "client-queue", "cpu".
    void RateLimited(const std::string& limit);

    // The exposition; queueDepth < 0 leaves that gauge out (its database
    // did not answer).
    std::string Text(int64_t queueDepth, int64_t waiting) const;

    // The histogram's upper bounds, seconds.
    static const std::vector<double>& Buckets();

  private:
    mutable std::mutex mutex_;
    std::map<int, uint64_t> submissions_;
    std::vector<uint64_t> buckets_ = std::vector<uint64_t>(Buckets().size(), 0);
    uint64_t verifications_ = 0;
    double verificationSeconds_ = 0;
    uint64_t tableReads_ = 0;
    uint64_t databaseErrors_ = 0;
    std::map<std::string, uint64_t> rateLimited_;
};
