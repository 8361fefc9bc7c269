// What both stores share of their SQL: the columns of a run, in one list
// that makes the select list, the insert and the reading of a row, and the
// counts that rank a run without looking at every run above it. Statements
// here name their parameters $1, $2, ...: PostgreSQL's positions, and for
// SQLite names that its store binds by name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "board/store.h"

// One value of a run's row: a text, a number, or NULL.
struct RunCell {
    enum class Type { kText, kNumber, kNull };
    Type type = Type::kNull;
    std::string text;
    int64_t number = 0;
};

// "id, hash, ...": every column of runs, in the order of RunCells.
const std::string& RunColumnList();
// "INSERT INTO runs (...) VALUES ($1, ...)".
const std::string& RunInsertSql();
// The row of run; its played day is always that of its acceptedMs.
std::vector<RunCell> RunCells(const BoardRun& run);
// "YYYY-MM-DD", the UTC day of a time.
std::string PlayedDayOf(int64_t acceptedMs);

// A row of the select list as the store's driver reads it.
class RunRow {
  public:
    virtual ~RunRow() = default;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual int64_t Number(int column) const = 0;
};
BoardRun RunFromRow(const RunRow& row);

// The rank of a run in a table whose size may be millions, from counts kept
// beside the runs as each is stored: the number of runs of each score (one
// row per score a table has), and a Fenwick tree over scores whose nodes
// below kRankBlock wide are left out (so a table has at most a few thousand
// nodes however many runs it holds). The runs above a score are the tree's
// total less its prefix up to the score's block, less the counts of the
// scores from there to the score itself: at most 26 nodes and kRankBlock
// score rows, whatever the table's size.
constexpr int64_t kRankBlock = 64;
constexpr int64_t kRankTop = int64_t{1} << 31;  // the node that holds the total

// The counts' table name of a run's tables: "" the all-time one, the day for
// the daily challenge's.
std::string RankBoardOf(const std::optional<std::string>& day, bool inDay);

// The tree's nodes a run of score adds one to, lowest first.
std::vector<int64_t> RankNodesToAdd(int32_t score);
// The nodes whose sum counts the runs scoring below the score's block start,
// and that start (scores from it up to the score are counted one by one).
struct RankQuery {
    std::vector<int64_t> nodes;  // without kRankTop, asked for besides
    int32_t blockStart = 0;
};
RankQuery RankQueryFor(int32_t score);

// Statements over rank_counts and score_counts: $1 mode, $2 board, $3
// score. The counts of one more run of the score, in two statements.
const std::string& ScoreCountAddSql();
std::string RankNodesAddSql(int32_t score);
// One row, (total, below the block, from the block to the score, of the
// score, ranked after the run among its score), with $4 the run's
// accepted_ms, $5 its id and, for a daily table, $6 the day.
std::string RankCountsSql(int32_t score, bool inDay);
// The rank those five counts give.
int64_t RankFromCounts(int64_t total, int64_t belowBlock, int64_t fromBlock, int64_t ofScore,
                       int64_t after);

// Every count of a store's runs, made at once for a store that has runs but
// no counts (one made before they were kept).
struct RankCounts {
    using Key = std::tuple<std::string, std::string, int64_t>;  // mode, board, node or score
    std::map<Key, int64_t> nodes;
    std::map<Key, int64_t> scores;
    void Add(const std::string& mode, const std::optional<std::string>& day, int32_t score);
};
// The runs ranked above a run in its table, at most $5 of them: $1 mode,
// $2 score, $3 accepted_ms, $4 id, $6 the day.
std::string RunsAboveSql(RunTable which);
// A table's best: $1 mode, $2 limit, $3 the day (daily or played).
std::string TableSql(RunTable which);
