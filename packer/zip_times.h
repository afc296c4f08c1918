// Times in ZIP entries: the MS-DOS date and time (2-second steps, 1980 to
// 2107), which the installer takes as UTC, and Unix seconds for the "UT"
// block; plus the ISO form the packer prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/zip_metadata.h"

namespace onesetup {

// MS-DOS date (upper 16 bits) and time (lower 16) of a UTC time, clamped to
// the range the format can hold.
std::uint32_t dosDateTimeFromUnix(std::int64_t seconds);

// The UTC time an MS-DOS date and time stand for; 1980-01-01 for a date or
// time that is not valid (the installer does the same).
std::int64_t unixFromDosDateTime(std::uint32_t dosDateTime);

std::int64_t unixFromFileTime(FileTime fileTime);

// "2024-05-01T12:00:00Z"
std::string isoUtc(std::int64_t seconds);

// A time given by the publisher: seconds since 1970 ("1714564800", or
// "@1714564800"), "2024-05-01" (midnight UTC) or "2024-05-01T12:00:00Z".
std::optional<std::int64_t> parseTime(const std::string& text);

}  // namespace onesetup
