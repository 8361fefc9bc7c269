// The board's calendar: every day is a UTC day.
#pragma once

#include <cstdint>
#include <string>

// "YYYY-MM-DD" of a time (UTC); whether text is such a date.
std::string UtcDay(int64_t ms);
bool IsDay(const std::string& text);
// ISO 8601 UTC to the second: "2026-12-21T08:15:00Z".
std::string UtcTime(int64_t ms);
