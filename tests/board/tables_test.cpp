// The cache of tables: fresh for its time, least recently read going first,
// never more than its size however many tables are read.
#include <gtest/gtest.h>

#include "board/tables.h"

namespace {

using Clock = TableCache::Clock;

TEST(TableCache, KeepsItsSizeWhateverIsRead) {
    TableCache cache(8, std::chrono::seconds(1));
    const Clock::time_point t0{};
    cache.Put("all-time", t0, "a");
    for (int day = 0; day < 50000; ++day) {
        cache.Put("day " + std::to_string(day), t0, "d");
        // The table read all the time stays while the others pass through.
        ASSERT_EQ(cache.Fresh("all-time", t0), "a");
        ASSERT_LE(cache.Size(), 8u);
    }
    EXPECT_EQ(cache.Size(), 8u);
    EXPECT_EQ(cache.Fresh("day 49999", t0), "d");
    EXPECT_EQ(cache.Fresh("day 49992", t0), std::nullopt);  // the least recently read went
}

TEST(TableCache, AnEntryIsFreshForItsTimeAndUntilCleared) {
    TableCache cache(4, std::chrono::seconds(1));
    const Clock::time_point t0{};
    cache.Put("t", t0, "old");
    EXPECT_EQ(cache.Fresh("t", t0 + std::chrono::milliseconds(999)), "old");
    EXPECT_EQ(cache.Fresh("t", t0 + std::chrono::seconds(1)), std::nullopt);
    cache.Put("t", t0 + std::chrono::seconds(1), "new");
    EXPECT_EQ(cache.Fresh("t", t0 + std::chrono::seconds(1)), "new");
    EXPECT_EQ(cache.Size(), 1u);
    cache.Clear();
    EXPECT_EQ(cache.Fresh("t", t0 + std::chrono::seconds(1)), std::nullopt);
    EXPECT_EQ(cache.Size(), 0u);
}

}  // namespace
