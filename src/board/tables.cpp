/*
 * Keeps table bodies in a recency list and finds them through a map of iterators into it, both
 * changed under one mutex.
 */
#include "board/tables.h"

std::optional<std::string> TableCache::Fresh(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = byKey_.find(key);
    if (it == byKey_.end() || now - it->second->readAt >= freshFor_)
        return std::nullopt;
    // Splicing leaves the map's iterator valid; readAt is untouched, so frequent reads cannot keep
    // a body fresh.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->body;
}

void TableCache::Put(const std::string& key, Clock::time_point now, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At capacity zero the eviction below would call back() on an empty list.
    if (capacity_ == 0)
        return;
    const auto it = byKey_.find(key);
    if (it != byKey_.end()) {
        it->second->readAt = now;
        it->second->body = std::move(body);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    if (order_.size() >= capacity_) {
        // The key lives in the node, so the map entry goes first.
        byKey_.erase(order_.back().key);
        order_.pop_back();
    }
    order_.push_front({key, now, std::move(body)});
    byKey_[key] = order_.begin();
}

void TableCache::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.clear();
    byKey_.clear();
}

size_t TableCache::Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}
