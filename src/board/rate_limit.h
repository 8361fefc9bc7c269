// Requests a minute from one address, as a bucket that refills steadily:
// a burst of `perMinute` and then one every 60 / perMinute s.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimit {
  public:
    explicit RateLimit(double perMinute) : perMinute_(perMinute) {}
    // Whether address may make one more request at nowMs (counted when so).
    bool Allow(const std::string& address, int64_t nowMs);

  private:
    struct Bucket {
        double tokens;
        int64_t atMs;
    };
    double perMinute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};
