// The tables as last read, so that readers, who far outnumber new runs,
// reach the store at most once a second for each table. A fixed number of
// tables is kept (the all-time ones and a few days'), the least recently
// read going first, so reads of ever other days cannot grow it.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class TableCache {
  public:
    using Clock = std::chrono::steady_clock;
    explicit TableCache(size_t capacity, Clock::duration freshFor)
        : capacity_(capacity), freshFor_(freshFor) {}

    // The body of key read less than freshFor before now, if kept.
    std::optional<std::string> Fresh(const std::string& key, Clock::time_point now);
    void Put(const std::string& key, Clock::time_point now, std::string body);
    // After a run is stored: every table is read again.
    void Clear();
    size_t Size();

  private:
    struct Entry {
        std::string key;
        Clock::time_point readAt;
        std::string body;
    };
    size_t capacity_;
    Clock::duration freshFor_;
    std::mutex mutex_;
    std::list<Entry> order_;  // most recently read first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};
