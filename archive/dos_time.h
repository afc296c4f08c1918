// The MS-DOS date and time of ZIP entries (2-second steps, 1980 to 2107),
// both ways. The installer takes a stored date and time as UTC; the packer
// writes UTC. Portable, so the packer and the installer share one rule.
#pragma once

#include <cstdint>

#include "archive/zip_metadata.h"

namespace onesetup {

// MS-DOS date (upper 16 bits) and time (lower 16) of a UTC time in Unix
// seconds, clamped to the range the format can hold.
std::uint32_t dosDateTimeFromUnix(std::int64_t seconds);

// The UTC time an MS-DOS date and time stand for, in Unix seconds;
// 1980-01-01 for a date or time that is not valid (a month or day of 0, the
// 30th of February, an hour of 24 and the like).
std::int64_t unixFromDosDateTime(std::uint32_t dosDateTime);

// The same as a file time: what the installer gives an entry that carries no
// extended timestamps.
FileTime fileTimeFromDosDateTime(std::uint32_t dosDateTime);

// A day in the proleptic Gregorian calendar, and its number of days since
// 1970-01-01 (negative before it), both ways.
struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};
CivilDate civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace onesetup
