/*
 * Converts between seconds since 1970 UTC and text. isoUtc splits a count into whole days and the
 * second of the day; parseTime reads plain or "@" seconds, a bare date or a full "Z" timestamp,
 * then prints its result back through isoUtc to refuse dates that name no real day.
 */
#include "packer/payload/zip_times.h"

#include <cstdio>

#include "archive/dos_time.h"

namespace onesetup {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Rounds toward negative infinity where C++ division truncates: floorDiv(-1, 86400) is 0 - 1 = -1,
// so the last second before 1970 falls on day -1 and inDay becomes 86399.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::string isoUtc(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, secondsPerDay);
    const std::int64_t inDay = seconds - days * secondsPerDay;
    const CivilDate date = civilFromDays(days);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                  static_cast<long long>(inDay % 60));
    return text;
}

std::optional<std::int64_t> parseTime(const std::string& text) {
    // Seconds, as SOURCE_DATE_EPOCH gives them (and "@seconds", as date(1) and tar take them).
    const std::string digits = !text.empty() && text[0] == '@' ? text.substr(1) : text;
    if (!digits.empty() && digits.size() <= 12 && digits.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<std::int64_t>(std::stoll(digits));
    }
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    // %c takes the character after the seconds, so n reaches 7 only when something follows them;
    // with a length of 20 that must be one "Z".
    int n = std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &end);
    const bool dateOnly = text.size() == 10 && std::sscanf(text.c_str(), "%4u-%2u-%2u", &year, &month, &day) == 3;
    if (!dateOnly && !(n == 7 && end == 'Z' && text.size() == 20)) return std::nullopt;
    if (dateOnly) hour = minute = second = 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
    // Comparing with isoUtc's zero-padded form also refuses one-digit fields: "2024-1-011" scans
    // as 2024, 1, 1 in 10 characters but prints as "2024-01-01".
    if (isoUtc(seconds).compare(0, 10, text.substr(0, 10)) != 0) return std::nullopt;  // 2024-02-30
    return seconds;
}

}  // namespace onesetup
