// What retention keeps: the recordings of young runs and of runs in the
// best of any of their tables; the others lose their bytes, the runs stay.
#include <gtest/gtest.h>

#include <map>

#include "board/retention.h"
#include "tests/board/board_support.h"

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kNow = 1797811200000 + 12 * 3600 * 1000;  // 2026-12-21 12:00 UTC

class RetentionTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        store_ = board_test::FreshStore(GetParam(), why);
        if (!store_) {
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
    }

    std::string Add(const std::string& mode, int32_t score, int64_t acceptedMs,
                    std::optional<std::string> day = std::nullopt) {
        BoardRun r;
        r.id = "run" + std::to_string(++count_);
        r.hash = "hash" + r.id;
        r.fingerprint = "game" + r.id;
        r.mode = mode;
        r.score = score;
        r.day = std::move(day);
        r.pace = "unchecked";
        r.acceptedMs = acceptedMs;
        r.version = "1.0.0";
        return store_->AddRun(r, "bytes of " + r.id, "").id;
    }

    std::unique_ptr<BoardStore> store_;
    int count_ = 0;
};

TEST_P(RetentionTest, KeepsTheYoungAndEachTablesBestAndDropsOnlyTheOthersBytes) {
    const int64_t old = kNow - 40 * kDayMs;  // 2026-11-11, past the 30 days kept
    const std::string oldDay = "2026-11-11";
    std::map<std::string, bool> kept;              // id: whether its recording stays
    kept[Add("one-screen", 50, old + 1)] = true;   // best of its played day
    kept[Add("one-screen", 40, old + 2)] = true;   // second of it
    kept[Add("one-screen", 30, old + 3)] = false;  // third of every table
    kept[Add("one-screen", 20, old + 4)] = false;
    kept[Add("one-screen", 10, old + 5, oldDay)] = true;    // best of its day's challenge
    kept[Add("classic", 5, old + 6)] = true;                // best of its mode's played day
    kept[Add("one-screen", 1, kNow - 29 * kDayMs)] = true;  // young: its played day's best
    kept[Add("one-screen", 100, kNow - 1000)] = true;       // young, and best all-time
    kept[Add("one-screen", 90, kNow - 900)] = true;
    kept[Add("one-screen", 0, kNow - 800)] = true;  // young, last of everything

    Retention retention(*store_, {30 * kDayMs, 2, 2}, [] { return kNow; });
    int batches = 0;
    while (retention.Step() > 0)
        ++batches;
    EXPECT_EQ(batches, 3);  // six old runs, two at a time
    for (const auto& [id, keep] : kept) {
        SCOPED_TRACE(id);
        const auto run = store_->RunById(id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->hasRecording, keep);
        EXPECT_EQ(store_->Recording(id).has_value(), keep);
    }
    // Ranks and tables are as before.
    EXPECT_EQ(store_->Table("one-screen", "", 100).size(), 9u);
    // Nothing more to do until runs grow old.
    EXPECT_EQ(retention.Step(), 0);
}

TEST_P(RetentionTest, ItsThreadStopsWhenAsked) {
    Add("classic", 5, kNow - 40 * kDayMs);
    Add("classic", 4, kNow - 40 * kDayMs);
    Retention retention(*store_, {30 * kDayMs, 1, 1}, [] { return kNow; });
    retention.Start();
    retention.Stop();  // whatever it was doing, it ends
    while (retention.Step() > 0) {
    }
    EXPECT_FALSE(store_->RunById("run2")->hasRecording);
    EXPECT_TRUE(store_->RunById("run1")->hasRecording);
}

INSTANTIATE_TEST_SUITE_P(Stores, RetentionTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
