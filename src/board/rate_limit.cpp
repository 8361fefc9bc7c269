/*
 * Keeps one token bucket per address under one mutex: Allow refills the bucket for the time
 * passed, then takes a token or refuses.
 */
#include "board/rate_limit.h"

#include <algorithm>

namespace {
// Past this many addresses, full buckets are forgotten (they hold nothing).
constexpr size_t kMaxAddresses = 100000;
}  // namespace

bool RateLimit::Allow(const std::string& address, int64_t nowMs) {
    if (perMinute_ <= 0)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    auto refill = [&](Bucket& b) {
        // At 30 a minute, 2000 ms add 2000 * 30 / 60000 = 1 token, and perMinute_ caps the total.
        b.tokens = std::min(perMinute_,
                            b.tokens + static_cast<double>(nowMs - b.atMs) * perMinute_ / 60000.0);
        b.atMs = nowMs;
    };
    if (buckets_.size() > kMaxAddresses) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            refill(it->second);
            it = it->second.tokens >= perMinute_ ? buckets_.erase(it) : std::next(it);
        }
    }
    // A new address starts full, so forgetting a full bucket changes nothing.
    auto [it, added] = buckets_.try_emplace(address, Bucket{perMinute_, nowMs});
    Bucket& b = it->second;
    if (!added)
        refill(b);
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}
