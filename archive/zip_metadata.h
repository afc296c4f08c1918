// What the entry reader makes of a ZIP entry's metadata: Windows attribute
// bits from the external attributes, and file times from an extended-timestamp
// ("UT") block of the local extra field. Portable, so the packer and the
// native tests share it with the installer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onesetup {

// The Windows FILE_ATTRIBUTE_* bits the reader produces (same values as windows.h).
constexpr std::uint32_t attributeReadOnly = 0x01;
constexpr std::uint32_t attributeHidden = 0x02;
constexpr std::uint32_t attributeSystem = 0x04;
constexpr std::uint32_t attributeDirectory = 0x10;
constexpr std::uint32_t attributeArchive = 0x20;
constexpr std::uint32_t attributeNormal = 0x80;

// A Windows file time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;

struct EntryTimes {
    FileTime accessTime = 0;
    FileTime creationTime = 0;
    FileTime writeTime = 0;
};

// Windows attributes from a ZIP entry's 32-bit external attributes: the low
// byte holds DOS attributes, the upper half a Unix mode. An entry made on DOS
// or Windows (upper half 0) has no owner-write bit and so comes out read-only.
std::uint32_t attributesFromExternal(std::uint32_t externalAttributes);

// Seconds since 1970-01-01 00:00:00 UTC (negative before it) as a file time.
FileTime fileTimeFromUnixSeconds(std::int64_t seconds);
// And back, whole seconds (rounded towards 1601).
std::int64_t unixFromFileTime(FileTime fileTime);

// 1980-01-01 00:00:00 UTC, the earliest MS-DOS time; stands in for a stored
// MS-DOS date or time that the platform cannot convert.
constexpr FileTime dosEpochFileTime = 119600064000000000ull;

// times with the first extended-timestamp block of an extra field applied:
// flag bit 0 gives writeTime, bit 1 accessTime, bit 2 creationTime, each a
// signed 32-bit count of Unix seconds. A time the block announces but does not
// hold in full is left as it was.
EntryTimes applyExtendedTimestamp(EntryTimes times, const std::uint8_t* extraField, std::size_t size);

}  // namespace onesetup
