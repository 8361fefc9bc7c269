// The stores alone, against both databases: ranks from the kept counts
// agree with ranking every run, a game is one run whatever its bytes, the
// board's secrets, and what retention reads and drops.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "board/migrations.h"
#include "board/sqlite_store.h"
#include "board/store.h"
#include "tests/board/board_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDayMs = 86400000;
// Midnight, so offsets of a few seconds stay on 2026-12-21 and adding kDayMs lands on 2026-12-22.
constexpr int64_t kStart = 1797811200000;  // 2026-12-21 00:00 UTC

// Each test starts with an empty database of the kind its parameter names. Tests put what AddRun
// returns into stored_, and the slow ranking works from that list alone, so a run left out of it
// would make the expected ranks wrong.
class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        if (GetParam() == "sqlite") {
            folder_ = fs::temp_directory_path() /
                      ("store-test-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // A parameterized test's name holds a slash, as in "Name/sqlite", which would make
            // nested folders. Only the part after the temp folder and its separator is changed, so
            // the path leading there stays whole.
            std::replace(folder_.begin() + static_cast<std::ptrdiff_t>(
                                               fs::temp_directory_path().string().size() + 1),
                         folder_.end(), '/', '_');
            fs::create_directories(folder_);
            database_ = (fs::path(folder_) / "board.sqlite").string();
        } else {
            database_ = board_test::FreshPostgresDatabase(why);
            // An empty name means there is no database to use, and why says so. Under CI that
            // fails, so the PostgreSQL half cannot go missing unnoticed; elsewhere it is skipped.
            // Both macros return, so OpenStore never gets the empty name.
            if (database_.empty()) {
                if (std::getenv("CI") != nullptr)
                    FAIL() << why;
                GTEST_SKIP() << why;
            }
        }
        store_ = OpenStore(database_);
    }

    void TearDown() override {
        // The store closes before its folder is removed. After a skipped SetUp it is still null,
        // and resetting it does nothing.
        store_.reset();
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }

    // A statement of the test's own, straight to the database.
    void Raw(const std::string& sql) {
        // It opens a connection of its own and may be given several statements split by
        // semicolons. Callers that change tables under the store close the store first.
        if (GetParam() == "sqlite") {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
                << (error ? error : "");
            sqlite3_free(error);
            sqlite3_close(db);
            return;
        }
        PGconn* c = PQconnectdb(database_.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        // PQexec gives the result of the last statement, and COMMAND_OK means one that returns no
        // rows, so a SELECT would fail here. So would a failed connection, which is why there is
        // no check of its own for it.
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
    }

    BoardRun Run(int n, int32_t score, std::optional<std::string> day, int64_t acceptedMs) {
        BoardRun r;
        char id[17];
        // Sixteen hex digits padded with zeros, so ids sort as text in the order of n: 10 becomes
        // 000000000000000a. The array's last byte is for the closing null.
        std::snprintf(id, sizeof id, "%016x", n);
        r.id = id;
        r.hash = "hash" + std::to_string(n);
        r.fingerprint = "game" + std::to_string(n);
        // Tests choose n with this in mind: 1, 2, 4 and 5 share one-screen, while 0, 3 and 6 are
        // classic.
        r.mode = n % 3 == 0 ? "classic" : "one-screen";
        r.score = score;
        r.name = "Ace";
        r.day = std::move(day);
        r.pace = "unchecked";
        r.acceptedMs = acceptedMs;
        r.version = "1.0.0";
        return r;
    }

    // Every run the test stored, ranked the slow way: score, then who came
    // first, then id.
    int64_t SlowRank(const BoardRun& run, bool inDay) const {
        // A rank is one more than the number of better runs in the same mode, and of the same day
        // when inDay is set.
        int64_t rank = 1;
        for (const BoardRun& other : stored_) {
            if (other.mode != run.mode || (inDay && other.day != run.day))
                continue;
            // Negating the score puts high scores first while time and id still rise. With 300 at
            // time 3 and 300 at time 5, the earlier one ranks higher. The comparison is strict, so
            // a run never counts itself. Scores here are not negative, so negating the largest one
            // still fits.
            if (std::make_tuple(-other.score, other.acceptedMs, other.id) <
                std::make_tuple(-run.score, run.acceptedMs, run.id))
                ++rank;
        }
        return rank;
    }

    void ExpectEveryRankRight(const std::string& when) {
        for (const BoardRun& run : stored_) {
            EXPECT_EQ(store_->RankOf(run, false), SlowRank(run, false))
                << when << ": " << run.id << " score " << run.score;
            if (run.day) {
                EXPECT_EQ(store_->RankOf(run, true), SlowRank(run, true))
                    << when << ": " << run.id << " score " << run.score << " of " << *run.day;
            }
        }
    }

    // Scores on both sides of the counts' block edges, repeated for ties,
    // with the extremes; two days, and runs of no day; some in the same
    // millisecond.
    void StoreMany(int count) {
        // The last value is the largest an int32_t can hold.
        const int32_t edges[] = {0, 1, 63, 64, 65, 127, 128, 4095, 4096, 765, 2147483647};
        uint32_t lcg = 12345;
        for (int n = 0; n < count; ++n) {
            // A fixed seed gives the same scores every time, so a failure can be repeated. The
            // arithmetic is unsigned, where overflow wraps by definition, and the shift drops the
            // low bits, which repeat soonest in such a generator.
            lcg = lcg * 1103515245u + 12345u;
            const int32_t score = n % 4 == 0 ? edges[(lcg >> 8) % std::size(edges)]
                                             : static_cast<int32_t>((lcg >> 8) % 9000);
            std::optional<std::string> day;
            // Run makes multiples of 3 classic, so the classic runs are the ones with no day and
            // the one-screen runs are split between the two.
            if (n % 3 == 1)
                day = "2026-12-21";
            else if (n % 3 == 2)
                day = "2026-12-22";
            // Whole division gives neighbours one time: n of 2 and 3 both get kStart + 7, and then
            // the id decides a tie. The run kept is the one the store returned, since that has the
            // played day filled in.
            stored_.push_back(store_->AddRun(Run(n, score, day, kStart + n / 2 * 7), "rec", ""));
        }
    }

    std::string folder_;
    std::string database_;
    std::unique_ptr<BoardStore> store_;
    std::vector<BoardRun> stored_;
};

TEST_P(StoreTest, RanksFromTheCountsAreTheRanksOfEveryRun) {
    StoreMany(150);
    ExpectEveryRankRight("as stored");

    // A store whose counts are missing (made before they were kept) counts
    // its runs when it opens.
    store_.reset();
    // Both tables are emptied together while the store is closed; the next open has to notice and
    // rebuild them.
    Raw("DELETE FROM rank_counts; DELETE FROM score_counts;");
    store_ = OpenStore(database_);
    ExpectEveryRankRight("counted again");
    // A run added after the recount shows that the counts are still kept up from there. Its n of
    // 1000 makes it one-screen, and 64 is one of the edge scores.
    stored_.push_back(store_->AddRun(Run(1000, 64, "2026-12-21", kStart + 5000), "rec", ""));
    ExpectEveryRankRight("one more");
}

TEST_P(StoreTest, AStoreOfTheFirstSchemaIsBroughtUpToDateWithItsRuns) {
    // A board of the first release: its schema, and runs of its columns.
    store_.reset();
    // For SQLite the database is its file, so removing that is enough. The PostgreSQL database
    // itself has to stay, so its tables are dropped by name, and a table added by a later
    // migration must be added here.
    if (GetParam() == "sqlite")
        fs::remove(database_);
    else
        Raw("DROP TABLE recordings, runs, sessions, jobs, schema_migrations, rank_counts,"
            " score_counts, secrets");
    const BoardMigration& first = BoardMigrations().front();
    // The row with number 1 tells the store that the first migration is done, so opening it
    // applies only the later ones. The values go in by position and must match the columns of that
    // first schema.
    Raw(std::string(GetParam() == "sqlite" ? first.sqlite : first.postgresql) +
        ";CREATE TABLE schema_migrations (number INTEGER PRIMARY KEY, applied_ms BIGINT NOT NULL);"
        "INSERT INTO schema_migrations VALUES (1, 0);"
        "INSERT INTO runs VALUES ('a', 'ha', 'classic', 300, 'Ace', NULL, 'checked',"
        " 1797811200000, '1.0.0', 1, 1000);"
        "INSERT INTO runs VALUES ('b', 'hb', 'classic', 500, 'Bo', '2026-12-22', 'unchecked',"
        " 1797897600500, '1.0.0', 2, 1000);"
        "INSERT INTO runs VALUES ('c', 'hc', 'classic', 300, 'Cy', '2026-12-22', 'unchecked',"
        " 1797897601000, '1.0.0', 3, 1000);"
        "INSERT INTO recordings VALUES ('a', 'x'), ('b', 'y'), ('c', 'z');");
    store_ = OpenStore(database_);
    // Runs a and c tie at 300 and a came first, so they rank 2 and 3 behind b with 500. The played
    // day comes from the accepted time: b's is half a second into 2026-12-22. A dayRank of 0 marks
    // a run of no day, whose day rank is not asked for.
    const struct {
        const char* id;
        const char* played;
        int64_t rank, dayRank;
    } cases[] = {{"a", "2026-12-21", 2, 0}, {"b", "2026-12-22", 1, 1}, {"c", "2026-12-22", 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto run = store_->RunById(c.id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->playedDay, c.played);
        EXPECT_TRUE(run->fingerprint.empty());
        EXPECT_TRUE(run->hasRecording);
        EXPECT_EQ(store_->RankOf(*run, false), c.rank);
        if (c.dayRank != 0) {
            EXPECT_EQ(store_->RankOf(*run, true), c.dayRank);
        }
    }
    // And it takes new runs beside them.
    stored_.push_back(store_->AddRun(Run(10, 400, "2026-12-22", kStart + kDayMs + 5000), "r", ""));
    EXPECT_EQ(store_->RankOf(stored_.back(), false), 1);  // one-screen: alone in its mode
    EXPECT_EQ(store_->Table("classic", RunTable::kPlayed, "2026-12-22", 10).size(), 2u);
}

TEST_P(StoreTest, RunsAboveAreCountedUpToTheBound) {
    StoreMany(40);
    for (const BoardRun& run : stored_) {
        const int64_t above = SlowRank(run, false) - 1;
        // A run with 25 above it must give 10 here and 25 with the bound of 1000, which is more
        // than the 40 runs stored.
        EXPECT_EQ(store_->RunsAbove(run, RunTable::kAllTime, 10), std::min<int64_t>(above, 10));
        EXPECT_EQ(store_->RunsAbove(run, RunTable::kAllTime, 1000), above);
        if (run.day) {
            EXPECT_EQ(store_->RunsAbove(run, RunTable::kDaily, 1000), SlowRank(run, true) - 1);
        }
    }
    // Every run of the test was accepted on its first day: its played table
    // is its all-time one.
    const BoardRun& last = stored_.back();
    EXPECT_EQ(last.playedDay, "2026-12-21");
    EXPECT_EQ(store_->RunsAbove(last, RunTable::kPlayed, 1000),
              store_->RunsAbove(last, RunTable::kAllTime, 1000));
    // This copy is never stored. The played day is taken from the run passed in, and no stored run
    // was played on the 22nd, so nothing is above it.
    BoardRun tomorrow = last;
    tomorrow.playedDay = "2026-12-22";
    EXPECT_EQ(store_->RunsAbove(tomorrow, RunTable::kPlayed, 1000), 0);
}

TEST_P(StoreTest, TablesOfAllTimeTheDailyAndThePlayedDay) {
    stored_.push_back(store_->AddRun(Run(1, 500, std::nullopt, kStart + 10), "a", ""));
    stored_.push_back(store_->AddRun(Run(2, 900, "2026-12-21", kStart + 20), "b", ""));
    stored_.push_back(store_->AddRun(Run(4, 700, std::nullopt, kStart + kDayMs + 30), "c", ""));
    stored_.push_back(store_->AddRun(Run(5, 800, "2026-12-22", kStart + kDayMs + 40), "d", ""));
    auto ids = [](const std::vector<BoardRun>& runs) {
        std::vector<std::string> out;
        for (const BoardRun& r : runs)
            out.push_back(r.id);
        return out;
    };
    const std::string one = stored_[0].id, two = stored_[1].id, four = stored_[2].id,
                      five = stored_[3].id;
    // The daily table goes by the run's day and the played table by when it was accepted. Run 4
    // has no day but came in on the second date, so it is in that date's played table and not in
    // its daily one. A date without runs gives an empty table.
    const struct {
        RunTable table;
        std::string day;
        std::vector<std::string> want;
    } cases[] = {
        {RunTable::kAllTime, "", {two, five, four, one}},
        {RunTable::kDaily, "2026-12-21", {two}},
        {RunTable::kDaily, "2026-12-22", {five}},
        {RunTable::kPlayed, "2026-12-21", {two, one}},
        {RunTable::kPlayed, "2026-12-22", {five, four}},
        {RunTable::kPlayed, "2026-12-23", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(store_->Table("one-screen", c.table, c.day, 10)), c.want) << c.day;
    // The limit cuts after sorting, so the two highest scores remain, not the two stored first.
    EXPECT_EQ(ids(store_->Table("one-screen", RunTable::kAllTime, "", 2)),
              (std::vector<std::string>{two, five}));
}

TEST_P(StoreTest, AGameIsOneRunWhateverItsBytes) {
    const BoardRun first = store_->AddRun(Run(1, 765, std::nullopt, kStart), "bytes", "");
    // Other bytes (a re-encoded or renamed copy), the same game.
    BoardRun copy = Run(2, 765, std::nullopt, kStart + 10);
    // The hash differs and only the fingerprint matches, which is enough: AddRun hands back the
    // run already there in place of a new one.
    copy.fingerprint = first.fingerprint;
    EXPECT_EQ(store_->AddRun(copy, "other bytes", "").id, first.id);
    // The same bytes with another fingerprint claimed.
    BoardRun same = Run(3, 765, std::nullopt, kStart + 20);
    // Here it is the other way round, the hash matches and the fingerprint does not. Either one
    // alone makes it the same run.
    same.hash = first.hash;
    EXPECT_EQ(store_->AddRun(same, "bytes", "").id, first.id);
    EXPECT_EQ(store_->Table("one-screen", "", 10).size(), 1u);
    EXPECT_EQ(store_->RankOf(first, false), 1);
    ASSERT_TRUE(store_->RunByFingerprint(first.fingerprint));
    EXPECT_EQ(store_->RunByFingerprint(first.fingerprint)->id, first.id);
    EXPECT_FALSE(store_->RunByFingerprint("no such game"));

    // Runs stored before fingerprints were known have none, and do not
    // collide with each other.
    BoardRun old1 = Run(4, 10, std::nullopt, kStart + 30), old2 = Run(5, 10, std::nullopt, 0);
    // An empty fingerprint must not count as a shared one, or the second of these would come back
    // as the first.
    old1.fingerprint.clear();
    old2.fingerprint.clear();
    EXPECT_EQ(store_->AddRun(old1, "x", "").id, old1.id);
    EXPECT_EQ(store_->AddRun(old2, "y", "").id, old2.id);
}

TEST_P(StoreTest, TheFirstSecretStoredIsEveryonesSecret) {
    // The second argument is only an offer, stored if the name has no secret yet. The answer is
    // what the database holds, so "two" gets "one" back.
    EXPECT_EQ(store_->Secret("daily", "one"), "one");
    EXPECT_EQ(store_->Secret("daily", "two"), "one");
    EXPECT_EQ(store_->Secret("other", "three"), "three");
    // Another server on the same database.
    const auto again = OpenStore(database_);
    EXPECT_EQ(again->Secret("daily", "four"), "one");
}

TEST_P(StoreTest, RetentionReadsInOrderAndDropsOnlyTheBytes) {
    // Times run 0, 0, 1, 1, 2, 2, 3 after kStart, so runs share a millisecond in pairs and the
    // seventh falls exactly on the limit used below, which leaves it out.
    for (int n = 0; n < 7; ++n)
        stored_.push_back(store_->AddRun(Run(n, 100 + n, std::nullopt, kStart + n / 2),
                                         "bytes" + std::to_string(n), ""));
    std::vector<std::string> seen;
    std::optional<BoardRun> after;
    for (;;) {
        const auto batch = store_->RunsWithRecording(kStart + 3, after, 2);
        if (batch.empty())
            break;
        EXPECT_LE(batch.size(), 2u);
        for (const BoardRun& r : batch)
            seen.push_back(r.id);
        // The last run of a batch is where the next one begins. Three batches of two are followed
        // by an empty one, which ends the loop; without this line the first batch would come back
        // for ever.
        after = batch.back();
    }
    // Accepted before kStart + 3: the first six, by time then id.
    std::vector<std::string> want;
    for (int n = 0; n < 6; ++n)
        want.push_back(stored_[n].id);
    EXPECT_EQ(seen, want);

    store_->DropRecording(stored_[1].id);
    EXPECT_FALSE(store_->Recording(stored_[1].id));
    EXPECT_EQ(store_->Recording(stored_[2].id), "bytes2");
    const auto dropped = store_->RunById(stored_[1].id);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->hasRecording);
    EXPECT_TRUE(store_->RunById(stored_[2].id)->hasRecording);
    // Four one-screen runs and three classic ones: the run without its bytes is still in its
    // table.
    EXPECT_EQ(store_->Table("one-screen", "", 10).size() + store_->Table("classic", "", 10).size(),
              7u);
    // This limit takes in all seven runs, so the one not listed is missing because its recording
    // is gone.
    const auto left = store_->RunsWithRecording(kStart + 100, std::nullopt, 10);
    EXPECT_EQ(left.size(), 6u);
    for (const BoardRun& r : left)
        EXPECT_NE(r.id, stored_[1].id);
}

// Runs stored without a pause between them leave the store's checkpoints no
// moment to catch up: the log is bounded all the same, and every run is in
// the file once the store is closed.
TEST(SqliteStoreTest, ALogWrittenWithoutPauseStaysWithinItsBound) {
    const fs::path folder =
        fs::temp_directory_path() / ("store-test-log-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string database = (folder / "board.sqlite").string();
    const std::string recording(30000, 'r');
    // A commit of a run and its recording is some 25 pages: 1000 of them
    // are well past the bound.
    constexpr int kRuns = 1000;
    // In the log each page of 4096 bytes has a 24-byte header, and the file has 32 bytes of its
    // own. The 64 extra pages are more than one commit writes, so a commit that crosses the bound
    // still fits.
    constexpr uintmax_t kMostBytes = (kSqliteMostLogPages + 64) * uintmax_t{4096 + 24} + 32;
    {
        auto store = OpenStore(database);
        for (int n = 0; n < kRuns; ++n) {
            BoardRun run;
            run.id = "run" + std::to_string(n);
            run.hash = "hash" + std::to_string(n);
            run.fingerprint = "game" + std::to_string(n);
            run.mode = "classic";
            run.score = n;
            run.name = "Ace";
            run.pace = "unchecked";
            run.acceptedMs = kStart + n;
            run.version = "1.0.0";
            store->AddRun(run, recording, "");
            // Measured after every run, since a log that grew and was cut back later would look
            // fine at the end. The size can only be read while the log file exists, as it does
            // while the store is open.
            ASSERT_LE(fs::file_size(database + "-wal"), kMostBytes) << "after run " << n;
        }
    }
    EXPECT_FALSE(fs::exists(database + "-wal"));  // all of it in the file
    auto store = OpenStore(database);
    // The last run stored and the first are both read back, so neither end of the log was lost. On
    // an empty table at(0) throws, which fails the test.
    EXPECT_EQ(store->Table("classic", RunTable::kAllTime, "", 1).at(0).score, kRuns - 1);
    EXPECT_EQ(store->Recording("run0").value_or(""), recording);
    store.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The fixture compares against "sqlite" and takes any other value as PostgreSQL. The values also
// end the test names, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
