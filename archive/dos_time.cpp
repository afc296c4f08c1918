/*
 * Converts between Unix seconds and the packed MS-DOS date and time, through day counts in the
 * proleptic Gregorian calendar. Going to DOS, the seconds are clamped to the format's range, split
 * into whole days and seconds of the day, the days turned into a civil date, and the fields
 * packed. Coming back, the fields are unpacked and checked, and an invalid one gives 1980-01-01;
 * the result goes to fileTimeFromUnixSeconds for a file time.
 */
#include "archive/dos_time.h"

#include <algorithm>

namespace onesetup {
namespace {

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t dosEarliest = 315532800;  // 1980-01-01 00:00:00
// The last moment the format holds: seconds are stored in 2-second steps, so 23:59:59 cannot be.
constexpr std::int64_t dosLatest = 4354819198;   // 2107-12-31 23:59:58

// Rounds toward negative infinity: floorDiv(-1, 86400) is -1 where plain division gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Days since 1970-01-01 and back (H. Hinnant's algorithms).
CivilDate civilFromDays(std::int64_t z) {
    // Counts from 0000-03-01, so the leap day falls at the end of each counted year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March: 0 is March, 10 is January.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February lie in the next civil year of the March-based count.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::uint32_t dosDateTimeFromUnix(std::int64_t seconds) {
    // A time before 1980 becomes 1980-01-01 00:00:00.
    seconds = std::clamp(seconds, dosEarliest, dosLatest);
    const std::int64_t days = floorDiv(seconds, secondsPerDay);
    const std::int64_t inDay = seconds - days * secondsPerDay;
    const CivilDate date = civilFromDays(days);
    const auto hour = static_cast<std::uint32_t>(inDay / 3600);
    const auto minute = static_cast<std::uint32_t>(inDay / 60 % 60);
    const auto second = static_cast<std::uint32_t>(inDay % 60);
    // 1980-01-01 gives 0 << 9 | 1 << 5 | 1 = 0x21, so midnight then packs to 0x00210000.
    const std::uint32_t dosDate = static_cast<std::uint32_t>(date.year - 1980) << 9 | date.month << 5 | date.day;
    // An odd second is rounded down: 13 is stored as 6 and reads back as 12.
    const std::uint32_t dosTime = hour << 11 | minute << 5 | second / 2;
    return dosDate << 16 | dosTime;
}

std::int64_t unixFromDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    // The year field has 7 bits, 0 to 127, so 1980 to 2107.
    const std::int64_t year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned day = date & 0x1F;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3F;
    const unsigned second = (time & 0x1F) * 2;
    // An all-zero value has month 0 and so stands for 1980-01-01.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return dosEarliest;
    }
    return daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
}

FileTime fileTimeFromDosDateTime(std::uint32_t dosDateTime) {
    return fileTimeFromUnixSeconds(unixFromDosDateTime(dosDateTime));
}

}  // namespace onesetup
