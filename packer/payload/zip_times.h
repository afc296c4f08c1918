// Times as the packer prints them and as a publisher gives them. The MS-DOS
// date and time of ZIP entries are in archive/dos_time.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/dos_time.h"

namespace onesetup {

// "2024-05-01T12:00:00Z"
std::string isoUtc(std::int64_t seconds);

// A time given by the publisher: seconds since 1970 ("1714564800", or
// "@1714564800"), "2024-05-01" (midnight UTC) or "2024-05-01T12:00:00Z".
std::optional<std::int64_t> parseTime(const std::string& text);

}  // namespace onesetup
