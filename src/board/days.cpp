/*
 * Turns milliseconds since 1970 into UTC text and checks that a date exists in the calendar.
 */
#include "board/days.h"

#include <ctime>

namespace {

std::string UtcText(int64_t ms, const char* format) {
    // The milliseconds are dropped, as both formats stop at the second.
    const time_t seconds = static_cast<time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

std::string UtcDay(int64_t ms) {
    return UtcText(ms, "%Y-%m-%d");
}

std::string UtcTime(int64_t ms) {
    return UtcText(ms, "%Y-%m-%dT%H:%M:%SZ");
}

bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // Digits are verified first so that stoi below cannot throw.
    for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[k] < '0' || text[k] > '9')
            return false;
    }
    std::tm t{};
    t.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(text.substr(8, 2));
    // Copied because timegm normalizes t in place: 2026-02-30 comes back as 2 March, whose month
    // differs from the copy.
    const int year = t.tm_year, month = t.tm_mon, day = t.tm_mday;
    // The date a calendar has: timegm moves 2026-02-30 to March.
    const time_t at = timegm(&t);
    std::tm back{};
    gmtime_r(&at, &back);
    return back.tm_year == year && back.tm_mon == month && back.tm_mday == day;
}
