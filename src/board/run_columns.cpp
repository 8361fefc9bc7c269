/*
 * Builds the statements over runs, score_counts and rank_counts, and converts between a BoardRun
 * and its row. One ordered column list makes the select list and the insert, and RunCells and
 * RunFromRow follow it by position. Storing a run raises its counts through ScoreCountAddSql and
 * RankNodesAddSql; ranking it reads them through RankCountsSql, whose five numbers go to
 * RankFromCounts. The writing and reading sides rely on one tree layout, so RankNodesToAdd and
 * RankQueryFor must change together.
 */
#include "board/run_columns.h"

#include <algorithm>
#include <ctime>

namespace {

enum class Kind { kText, kNumber, kOptionalText };

struct Column {
    const char* name;
    Kind kind;
};

// The one list: a new column of runs is a line here and a migration.
constexpr Column kColumns[] = {
    {"id", Kind::kText},         {"hash", Kind::kText},
    {"mode", Kind::kText},       {"score", Kind::kNumber},
    {"name", Kind::kText},       {"day", Kind::kOptionalText},
    {"pace", Kind::kText},       {"accepted_ms", Kind::kNumber},
    {"version", Kind::kText},    {"seed", Kind::kNumber},
    {"span_ms", Kind::kNumber},  {"fingerprint", Kind::kOptionalText},
    {"played_day", Kind::kText}, {"has_recording", Kind::kNumber},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

RunCell TextCell(const std::string& text) {
    return {RunCell::Type::kText, text, 0};
}

RunCell NumberCell(int64_t n) {
    return {RunCell::Type::kNumber, "", n};
}

RunCell OptionalCell(const std::optional<std::string>& text) {
    return text ? TextCell(*text) : RunCell{};
}

// The lowest set bit, which is the width of node i: 192 is 128 + 64, so it gives 64.
int64_t Lowbit(int64_t i) {
    return i & -i;
}

// A score's place in the tree: 1 for 0, up to kRankTop.
int64_t IndexOf(int32_t score) {
    return std::clamp<int64_t>(score, 0, kRankTop - 1) + 1;
}

std::string List(const std::vector<int64_t>& nodes) {
    std::string text;
    for (const int64_t n : nodes)
        text += (text.empty() ? "" : ", ") + std::to_string(n);
    // IN () is not valid in PostgreSQL; IN (NULL) matches no row, so the sum over it falls back to
    // 0.
    return text.empty() ? "NULL" : text;
}

// Callers test for kAllTime first, since it would get played_day here too.
std::string DayColumn(RunTable which) {
    return which == RunTable::kDaily ? "day" : "played_day";
}

}  // namespace

const std::string& RunColumnList() {
    static const std::string list = [] {
        std::string text;
        for (const Column& c : kColumns)
            text += (text.empty() ? "" : ", ") + std::string(c.name);
        return text;
    }();
    return list;
}

const std::string& RunInsertSql() {
    static const std::string sql = [] {
        std::string values;
        for (int k = 1; k <= kColumnCount; ++k)
            values += (k == 1 ? "$" : ", $") + std::to_string(k);
        return "INSERT INTO runs (" + RunColumnList() + ") VALUES (" + values + ")";
    }();
    return sql;
}

// The cells are bound by position, so their order and number must be those of kColumns. A missing
// day or fingerprint becomes NULL.
std::vector<RunCell> RunCells(const BoardRun& r) {
    return {TextCell(r.id),
            TextCell(r.hash),
            TextCell(r.mode),
            NumberCell(r.score),
            TextCell(r.name),
            OptionalCell(r.day),
            TextCell(r.pace),
            NumberCell(r.acceptedMs),
            TextCell(r.version),
            NumberCell(r.seed),
            NumberCell(r.spanMs),
            r.fingerprint.empty() ? RunCell{} : TextCell(r.fingerprint),
            TextCell(PlayedDayOf(r.acceptedMs)),
            NumberCell(r.hasRecording ? 1 : 0)};
}

// Column numbers are positions in kColumns: a column put in the middle shifts every number after
// it.
BoardRun RunFromRow(const RunRow& row) {
    BoardRun r;
    r.id = row.Text(0);
    r.hash = row.Text(1);
    r.mode = row.Text(2);
    r.score = static_cast<int32_t>(row.Number(3));
    r.name = row.Text(4);
    if (!row.IsNull(5))
        r.day = row.Text(5);
    r.pace = row.Text(6);
    r.acceptedMs = row.Number(7);
    r.version = row.Text(8);
    r.seed = static_cast<uint32_t>(row.Number(9));
    r.spanMs = row.Number(10);
    if (!row.IsNull(11))
        r.fingerprint = row.Text(11);
    r.playedDay = row.Text(12);
    r.hasRecording = row.Number(13) != 0;
    return r;
}

std::string PlayedDayOf(int64_t acceptedMs) {
    // Whole seconds are enough for a day: 86399999 ms is still 1970-01-01, 86400000 is 1970-01-02.
    const time_t seconds = static_cast<time_t>(acceptedMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

std::string RankBoardOf(const std::optional<std::string>& day, bool inDay) {
    return inDay ? day.value_or("") : "";
}

std::vector<int64_t> RankNodesToAdd(int32_t score) {
    // The first node wide enough to be kept that covers the score's index:
    // its index rounded up to a whole block.
    std::vector<int64_t> nodes;
    // Score 100 has index 101, rounded up to node 128; adding the low bit each time gives 256, 512
    // and so on to kRankTop, 25 nodes in all.
    const int64_t index = IndexOf(score);
    for (int64_t i = (index + kRankBlock - 1) / kRankBlock * kRankBlock; i <= kRankTop;
         i += Lowbit(i))
        nodes.push_back(i);
    return nodes;
}

RankQuery RankQueryFor(int32_t score) {
    // Scores below the block start are indexes up to the start: the prefix
    // of a whole number of blocks, made of kept nodes only.
    RankQuery q;
    // Score 200 has index 201 and start 192, so the nodes are 192 and 128, which cover scores 0 to
    // 191. Below score 64 the start is 0 and the list stays empty.
    const int64_t start = (IndexOf(score) - 1) / kRankBlock * kRankBlock;
    q.blockStart = static_cast<int32_t>(start);
    for (int64_t i = start; i > 0; i -= Lowbit(i))
        q.nodes.push_back(i);
    return q;
}

const std::string& ScoreCountAddSql() {
    static const std::string sql =
        "INSERT INTO score_counts (mode, board, score, n) VALUES ($1, $2, $3, 1)"
        " ON CONFLICT (mode, board, score) DO UPDATE SET n = score_counts.n + 1";
    return sql;
}

// The nodes are computed integers, so they go into the text itself; each row of VALUES uses the
// same $1 and $2. The text therefore differs from score to score.
std::string RankNodesAddSql(int32_t score) {
    std::string values;
    for (const int64_t node : RankNodesToAdd(score))
        values += (values.empty() ? "($1, $2, " : ", ($1, $2, ") + std::to_string(node) + ", 1)";
    return "INSERT INTO rank_counts (mode, board, node, n) VALUES " + values +
           " ON CONFLICT (mode, board, node) DO UPDATE SET n = rank_counts.n + 1";
}

// All five counts come from one statement, so they describe the same state of the store. $6
// appears for a daily table only, and callers must bind it only then.
std::string RankCountsSql(int32_t score, bool inDay) {
    const RankQuery q = RankQueryFor(score);
    const std::string nodes =
        "SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE mode = $1 AND"
        " board = $2 AND node IN (";
    const std::string scores =
        "SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE mode = $1 AND board = $2 AND score";
    return "SELECT (" + nodes + std::to_string(kRankTop) + ")), (" + nodes + List(q.nodes) +
           ")), (" + scores + " BETWEEN " + std::to_string(q.blockStart) + " AND $3), (" + scores +
           " = $3), (SELECT COUNT(*) FROM runs WHERE mode = $1" + (inDay ? " AND day = $6" : "") +
           " AND score = $3 AND (accepted_ms > $4 OR (accepted_ms = $4 AND id > $5)))";
}

int64_t RankFromCounts(int64_t total, int64_t belowBlock, int64_t fromBlock, int64_t ofScore,
                       int64_t after) {
    // fromBlock includes the score itself, so what is left is strictly above it. With total 10,
    // belowBlock 4, fromBlock 3, ofScore 2 and after 0, three are above and one tie is ahead: rank
    // 5.
    const int64_t above = total - belowBlock - fromBlock;
    // The run itself is taken out of its score's count; the floor of 0 holds if that count is
    // still 0.
    const int64_t tiedAhead = std::max<int64_t>(0, ofScore - 1 - after);
    return 1 + above + tiedAhead;
}

void RankCounts::Add(const std::string& mode, const std::optional<std::string>& day,
                     int32_t score) {
    // A run with a day counts in the all-time table and in its day's; one without a day counts in
    // the first alone.
    for (const bool inDay : {false, true}) {
        if (inDay && !day)
            continue;
        const std::string board = RankBoardOf(day, inDay);
        ++scores[{mode, board, score}];
        for (const int64_t node : RankNodesToAdd(score))
            ++nodes[{mode, board, node}];
    }
}

// The inner LIMIT ends the search early, so a result equal to $5 means that many or more. Ties go
// to the earlier accepted_ms, then the smaller id, the same order as in TableSql.
std::string RunsAboveSql(RunTable which) {
    const std::string day = which == RunTable::kAllTime ? "" : " AND " + DayColumn(which) + " = $6";
    return "SELECT COUNT(*) FROM (SELECT 1 FROM runs WHERE mode = $1" + day +
           " AND (score > $2 OR (score = $2 AND (accepted_ms < $3 OR (accepted_ms = $3 AND"
           " id < $4)))) ORDER BY score DESC, accepted_ms, id LIMIT $5) AS above";
}

std::string TableSql(RunTable which) {
    const std::string day = which == RunTable::kAllTime ? "" : " AND " + DayColumn(which) + " = $3";
    return "SELECT " + RunColumnList() + " FROM runs WHERE mode = $1" + day +
           " ORDER BY score DESC, accepted_ms, id LIMIT $2";
}
