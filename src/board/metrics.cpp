/*
 * Counts what happens on the board and writes the counts out as text for a Prometheus scrape.
 * Request and worker threads add to the counters one event at a time, and Text turns them all into
 * one string; both sides take the same mutex, so a scrape never sees half an update. The playback
 * histogram depends on Buckets: the counts are kept at the same positions as its bounds, and Text
 * pairs them by index.
 */
#include "board/metrics.h"

#include <cstdio>

namespace {

// Short enough for a label ("0.05", not its nearest double written out).
std::string Number(double value) {
    char text[32];
    // Fifteen significant digits give back a decimal such as 0.1 as it was typed, while seventeen
    // would print 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Both header lines name the metric exactly as its samples do, and must come before them.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

const std::vector<double>& BoardMetrics::Buckets() {
    // The bounds must stay in ascending order. Adding one also lengthens buckets_, which takes its
    // size from here.
    static const std::vector<double> bounds = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
    return bounds;
}

void BoardMetrics::Submission(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++submissions_[status];
}

void BoardMetrics::Verification(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Buckets are cumulative, as the format wants: a playback of 0.3 s is counted under 0.5 and
    // each of the six larger bounds, but not under 0.25. There is no break for that reason.
    for (size_t k = 0; k < Buckets().size(); ++k) {
        if (seconds <= Buckets()[k])
            ++buckets_[k];
    }
    ++verifications_;
    verificationSeconds_ += seconds;
}

void BoardMetrics::TableRead() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++tableReads_;
}

void BoardMetrics::DatabaseError() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++databaseErrors_;
}

void BoardMetrics::RateLimited(const std::string& limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++rateLimited_[limit];
}

std::string BoardMetrics::Text(int64_t queueDepth, int64_t waiting) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    Family(out, "plimbo_board_submissions_total", "counter",
           "Answers to submitted recordings, by HTTP status.");
    for (const auto& [status, n] : submissions_)
        out += "plimbo_board_submissions_total{status=\"" + std::to_string(status) + "\"} " +
               std::to_string(n) + "\n";
    Family(out, "plimbo_board_verification_seconds", "histogram",
           "Real time of each playback that verified a recording.");
    for (size_t k = 0; k < Buckets().size(); ++k)
        out += "plimbo_board_verification_seconds_bucket{le=\"" + Number(Buckets()[k]) + "\"} " +
               std::to_string(buckets_[k]) + "\n";
    // A playback of 70 s is over the last bound and shows only here, so this line must equal the
    // count below.
    out += "plimbo_board_verification_seconds_bucket{le=\"+Inf\"} " +
           std::to_string(verifications_) + "\n";
    out += "plimbo_board_verification_seconds_sum " + Number(verificationSeconds_) + "\n";
    out += "plimbo_board_verification_seconds_count " + std::to_string(verifications_) + "\n";
    if (queueDepth >= 0) {
        Family(out, "plimbo_board_queue_depth", "gauge",
               "Jobs waiting for or in their playback, all servers of the database.");
        out += "plimbo_board_queue_depth " + std::to_string(queueDepth) + "\n";
    }
    Family(out, "plimbo_board_waiting_submissions", "gauge",
           "Submissions of this server waiting for their verdict.");
    out += "plimbo_board_waiting_submissions " + std::to_string(waiting) + "\n";
    Family(out, "plimbo_board_table_reads_total", "counter", "Table requests answered.");
    out += "plimbo_board_table_reads_total " + std::to_string(tableReads_) + "\n";
    Family(out, "plimbo_board_database_errors_total", "counter",
           "Calls to the database that failed.");
    out += "plimbo_board_database_errors_total " + std::to_string(databaseErrors_) + "\n";
    Family(out, "plimbo_board_rate_limited_total", "counter",
           "Requests refused by a limit, by the limit.");
    // A limit has no line until it first refuses a request. Its name goes into the label as it
    // stands, so it must hold no quote, backslash or line break.
    for (const auto& [limit, n] : rateLimited_)
        out +=
            "plimbo_board_rate_limited_total{limit=\"" + limit + "\"} " + std::to_string(n) + "\n";
    return out;
}
