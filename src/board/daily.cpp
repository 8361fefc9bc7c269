#include "board/daily.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "board/answers.h"
#include "board/days.h"

namespace {

constexpr int64_t kDayMs = 86400000;

}  // namespace

uint32_t BoardDailySeed(const std::string& secret, const std::string& day) {
    const std::string message = "plimbo-daily-" + day;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
    return static_cast<uint32_t>(digest[0]) << 24 | static_cast<uint32_t>(digest[1]) << 16 |
           static_cast<uint32_t>(digest[2]) << 8 | static_cast<uint32_t>(digest[3]);
}

// The first server to store a value decides it for every server on the
// database; each is read once and kept.
uint32_t BoardDaily::SeedOf(const std::string& day) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (secret_.empty())
        secret_ = store_.Secret("daily", RandomId(32));
    return BoardDailySeed(secret_, day);
}

std::string BoardDaily::FirstDay(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (firstDay_.empty())
        firstDay_ = store_.Secret("first-day", UtcDay(nowMs));
    return firstDay_;
}

std::optional<std::string> BoardDaily::DayOf(const DailyClaim& claim) {
    const std::string today = UtcDay(claim.receivedMs);
    if (claim.seed == SeedOf(today))
        return today;
    // Yesterday's level was known only to those who had it before midnight.
    const int64_t midnight = claim.receivedMs - claim.receivedMs % kDayMs;
    const std::string yesterday = UtcDay(midnight - kDayMs);
    if (claim.seed == SeedOf(yesterday) && claim.sessionMs && *claim.sessionMs < midnight &&
        claim.receivedMs < midnight + kDailyGraceMs)
        return yesterday;
    return std::nullopt;
}
