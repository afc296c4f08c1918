// The MS-DOS date and time rule shared by the packer and the installer. On
// Windows the platform's own DosDateTimeToFileTime is the reference: the
// installer used it before the rule was shared, and must read every stored
// value exactly as it did.
#include "archive/dos_time.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace onesetup {
namespace {

constexpr std::uint32_t dos(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                            unsigned twoSeconds) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | twoSeconds;
}

constexpr std::int64_t dosEpoch = 315532800;  // 1980-01-01 00:00:00 UTC

struct DosCase {
    const char* what;
    std::uint32_t dosDateTime;
    std::int64_t unixSeconds;  // dosEpoch for a value that is not a valid date and time
};

const DosCase dosCases[] = {
    {"2020-01-01 12:00:00", dos(2020, 1, 1, 12, 0, 0), 1577880000},
    {"the earliest", dos(1980, 1, 1, 0, 0, 0), dosEpoch},
    {"the latest", dos(2107, 12, 31, 23, 59, 29), 4354819198},
    {"leap day of a leap year", dos(2020, 2, 29, 0, 0, 0), 1582934400},
    {"seconds 58", dos(2001, 9, 9, 1, 46, 29), 1000000018},
    {"all bits zero: month 0, day 0", 0, dosEpoch},
    {"month 0", dos(2020, 0, 1, 0, 0, 0), dosEpoch},
    {"month 13", dos(2020, 13, 1, 0, 0, 0), dosEpoch},
    {"month 15", dos(2020, 15, 1, 0, 0, 0), dosEpoch},
    {"day 0", dos(2020, 1, 0, 0, 0, 0), dosEpoch},
    {"29 February of a common year", dos(2021, 2, 29, 0, 0, 0), dosEpoch},
    {"30 February", dos(2020, 2, 30, 0, 0, 0), dosEpoch},
    {"31 April", dos(2020, 4, 31, 0, 0, 0), dosEpoch},
    {"hour 24", dos(2020, 1, 1, 24, 0, 0), dosEpoch},
    {"minute 60", dos(2020, 1, 1, 0, 60, 0), dosEpoch},
    {"second 60", dos(2020, 1, 1, 0, 0, 30), dosEpoch},
};

TEST(DosTime, ReadsValidValuesAndTakesTheEpochForInvalidOnes) {
    for (const DosCase& c : dosCases) {
        EXPECT_EQ(unixFromDosDateTime(c.dosDateTime), c.unixSeconds) << c.what;
        EXPECT_EQ(fileTimeFromDosDateTime(c.dosDateTime), fileTimeFromUnixSeconds(c.unixSeconds)) << c.what;
    }
}

#ifdef _WIN32
bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(DosTime, AgreesWithThePlatformConversion) {
    for (const DosCase& c : dosCases) {
        // Wine's conversion measures every February against the leap-year
        // table and so takes 29 February of a common year as 1 March; Windows
        // refuses that day, as the shared rule does.
        if (underWine() && c.dosDateTime == dos(2021, 2, 29, 0, 0, 0)) continue;
        FILETIME platform{};
        const bool converted = DosDateTimeToFileTime(HIWORD(c.dosDateTime), LOWORD(c.dosDateTime), &platform) != FALSE;
        const FileTime expected = converted
                                      ? (static_cast<FileTime>(platform.dwHighDateTime) << 32) | platform.dwLowDateTime
                                      : dosEpochFileTime;
        EXPECT_EQ(fileTimeFromDosDateTime(c.dosDateTime), expected) << c.what;
    }
}
#endif

}  // namespace
}  // namespace onesetup
