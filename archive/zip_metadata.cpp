/*
 * Turns a ZIP entry's external attributes into Windows attribute bits and reads Unix-second times
 * from an extended-timestamp block. applyExtendedTimestamp walks the extra field's id/size blocks
 * and hands the first matching block's data, clipped to the field, to applyTimestampData, which
 * overwrites the times its flag bits announce. The time conversions shift by the seconds from 1601
 * to 1970 and scale by 10,000,000 ticks per second.
 */
#include "archive/zip_metadata.h"

#include <algorithm>

#include "core/little_endian.h"

namespace onesetup {

namespace {

constexpr std::uint32_t unixFolderType = 0x40000000;  // S_IFDIR in the upper half
constexpr std::uint32_t unixOwnerWrite = 0x00800000;  // S_IWUSR in the upper half
constexpr std::uint32_t dosReadOnly = 0x01;
constexpr std::uint32_t dosHidden = 0x02;
constexpr std::uint32_t dosSystem = 0x04;
constexpr std::uint32_t dosFolder = 0x10;
constexpr std::uint32_t dosArchive = 0x20;

constexpr std::uint16_t extendedTimestampId = 0x5455;  // "UT"
constexpr std::int64_t fileTimeTicksPerSecond = 10000000;
constexpr std::int64_t secondsFrom1601To1970 = 11644473600;

EntryTimes applyTimestampData(EntryTimes times, const std::uint8_t* data, std::size_t size) {
    if (size < 1) return times;
    const std::uint8_t flags = data[0];
    FileTime* const targets[] = {&times.writeTime, &times.accessTime, &times.creationTime};
    std::size_t offset = 1;
    // Each announced time takes four bytes in bit order whether it fits or not, so with flags 3
    // and five data bytes the write time is set and the access time, needing bytes 5 to 8, is
    // left.
    for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (offset + 4 <= size) {
            const auto seconds = static_cast<std::int32_t>(readLe32(data + offset));
            *targets[bit] = fileTimeFromUnixSeconds(seconds);
        }
        offset += 4;
    }
    return times;
}

}  // namespace

std::uint32_t attributesFromExternal(std::uint32_t external) {
    std::uint32_t attributes = attributeNormal;
    if ((external & unixFolderType) || (external & dosFolder)) attributes |= attributeDirectory;
    if (external & dosArchive) attributes |= attributeArchive;
    if (external & dosHidden) attributes |= attributeHidden;
    if (!(external & unixOwnerWrite) || (external & dosReadOnly)) attributes |= attributeReadOnly;
    if (external & dosSystem) attributes |= attributeSystem;
    return attributes;
}

FileTime fileTimeFromUnixSeconds(std::int64_t seconds) {
    return static_cast<FileTime>((seconds + secondsFrom1601To1970) * fileTimeTicksPerSecond);
}

std::int64_t unixFromFileTime(FileTime fileTime) {
    return static_cast<std::int64_t>(fileTime / fileTimeTicksPerSecond) - secondsFrom1601To1970;
}

EntryTimes applyExtendedTimestamp(EntryTimes times, const std::uint8_t* extraField, std::size_t size) {
    std::size_t offset = 0;
    // A block is looked at only when at least one byte follows its four-byte header.
    while (offset + 4 < size) {
        const auto id = readLe16(extraField + offset);
        const std::size_t dataSize = readLe16(extraField + offset + 2);
        if (id == extendedTimestampId) {
            // Only the first block counts; its data may not run past the field.
            const std::size_t available = std::min(dataSize, size - (offset + 4));
            return applyTimestampData(times, extraField + offset + 4, available);
        }
        offset += 4 + dataSize;
    }
    return times;
}

}  // namespace onesetup
