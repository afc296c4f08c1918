#include "archive/zip_metadata.h"

#include <algorithm>

#include "core/little_endian.h"

namespace onesetup {

namespace {

constexpr std::uint32_t kUnixFolderType = 0x40000000;  // S_IFDIR in the upper half
constexpr std::uint32_t kUnixOwnerWrite = 0x00800000;  // S_IWUSR in the upper half
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosHidden = 0x02;
constexpr std::uint32_t kDosSystem = 0x04;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosArchive = 0x20;

constexpr std::uint16_t kExtendedTimestampId = 0x5455;  // "UT"
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

EntryTimes applyTimestampData(EntryTimes times, const std::uint8_t* data, std::size_t size) {
    if (size < 1) return times;
    const std::uint8_t flags = data[0];
    FileTime* const targets[] = {&times.writeTime, &times.accessTime, &times.creationTime};
    std::size_t offset = 1;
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
    std::uint32_t attributes = kAttributeNormal;
    if ((external & kUnixFolderType) || (external & kDosFolder)) attributes |= kAttributeDirectory;
    if (external & kDosArchive) attributes |= kAttributeArchive;
    if (external & kDosHidden) attributes |= kAttributeHidden;
    if (!(external & kUnixOwnerWrite) || (external & kDosReadOnly)) attributes |= kAttributeReadOnly;
    if (external & kDosSystem) attributes |= kAttributeSystem;
    return attributes;
}

FileTime fileTimeFromUnixSeconds(std::int64_t seconds) {
    return static_cast<FileTime>((seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
}

std::int64_t unixFromFileTime(FileTime fileTime) {
    return static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
}

EntryTimes applyExtendedTimestamp(EntryTimes times, const std::uint8_t* extraField, std::size_t size) {
    std::size_t offset = 0;
    while (offset + 4 < size) {
        const auto id = readLe16(extraField + offset);
        const std::size_t dataSize = readLe16(extraField + offset + 2);
        if (id == kExtendedTimestampId) {
            // Only the first block counts; its data may not run past the field.
            const std::size_t available = std::min(dataSize, size - (offset + 4));
            return applyTimestampData(times, extraField + offset + 4, available);
        }
        offset += 4 + dataSize;
    }
    return times;
}

}  // namespace onesetup
