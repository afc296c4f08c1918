/*
 * Tests how ZIP metadata becomes Windows file properties: external attributes become file
 * attributes, Unix seconds become FILETIME ticks, and an extended-timestamp extra block replaces
 * the times it carries. Archive bytes come from the builder's helpers, and each parameterised case
 * prints its own description on failure. The timestamp cases start all three times at one known
 * value, so any time a block does not supply shows through unchanged.
 */
#include "archive/zip_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/tests/zip_builder.h"

namespace onesetup {
namespace {

using testing::extendedTimestamp;

// One attribute mapping case: the 32-bit external attribute field of a central directory entry and
// the Windows attributes expected from it.
struct AttributeCase {
    const char* what;
    std::uint32_t external;
    std::uint32_t attributes;
};

class AttributesFromExternal : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributesFromExternal, MapsDosAndUnixBits) {
    EXPECT_EQ(attributesFromExternal(GetParam().external), GetParam().attributes) << GetParam().what;
}

// In every expected value 0x80 is set. Read-only (0x01) appears when the DOS read-only bit is set
// or when no owner-write bit is set. A Unix folder mode gives the folder bit 0x10 even without the
// DOS folder bit, as 0x41ED0000 gives 0x90 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributesFromExternal,
    ::testing::Values(AttributeCase{"DOS read-only and archive", 0x21, 0xA1},
                      AttributeCase{"DOS plain file: no owner-write bit, so read-only", 0x00, 0x81},
                      AttributeCase{"DOS hidden and system", 0x06, 0x87}, AttributeCase{"DOS folder", 0x10, 0x91},
                      AttributeCase{"Unix regular file 0644", 0x81A40000, 0x80},
                      AttributeCase{"Unix regular file 0444", 0x81240000, 0x81},
                      AttributeCase{"Unix folder 0755", 0x41ED0000, 0x90},
                      AttributeCase{"Unix folder 0755 with the DOS folder bit", 0x41ED0010, 0x90},
                      AttributeCase{"Unix file 0644 marked DOS read-only", 0x81A40001, 0x81}));

// FILETIME counts 100-nanosecond ticks from 1601, so Unix second 0 is 116444736000000000, and one
// day earlier is 86400 × 10^7 = 864000000000 ticks less. Negative seconds must work.
TEST(FileTimeFromUnixSeconds, CountsFrom1601) {
    EXPECT_EQ(fileTimeFromUnixSeconds(0), 116444736000000000ull);
    EXPECT_EQ(fileTimeFromUnixSeconds(1577880000), testing::fileTime2020NewYearNoon);
    EXPECT_EQ(fileTimeFromUnixSeconds(-86400), 116444736000000000ull - 864000000000ull);
    EXPECT_EQ(fileTimeFromUnixSeconds(315532800), dosEpochFileTime);
}

// A value no real conversion yields here, so a result equal to it means the field was left as it
// came in.
constexpr FileTime dosTime = 1000;  // stands for the MS-DOS time the block may replace

struct TimestampCase {
    const char* what;
    std::string extra;
    // Written in the member order of EntryTimes, which differs from the order of times inside the
    // block.
    EntryTimes expected;  // access, creation, write
};

class ExtendedTimestamp : public ::testing::TestWithParam<TimestampCase> {};

// The block's times arrive in the order write, access, creation and are kept only for the bits set
// in its flags. The field is read only as far as its stated length.
TEST_P(ExtendedTimestamp, ReplacesTheTimesItCarries) {
    const std::string& extra = GetParam().extra;
    const EntryTimes times = applyExtendedTimestamp(EntryTimes{dosTime, dosTime, dosTime},
                                                    reinterpret_cast<const std::uint8_t*>(extra.data()), extra.size());
    EXPECT_EQ(times.accessTime, GetParam().expected.accessTime) << GetParam().what;
    EXPECT_EQ(times.creationTime, GetParam().expected.creationTime) << GetParam().what;
    EXPECT_EQ(times.writeTime, GetParam().expected.writeTime) << GetParam().what;
}

const FileTime time1 = fileTimeFromUnixSeconds(1);
const FileTime time2 = fileTimeFromUnixSeconds(2);
const FileTime time3 = fileTimeFromUnixSeconds(3);
// A well-formed foreign block: a two-byte id, a size of 4, then 4 data bytes, which the reader
// must step over whole.
const std::string otherBlock = std::string(
    "\x0a\x00\x04\x00"
    "abcd",
    8);  // NTFS id, 4 data bytes

// Traced cases: flags 7 with {1, 2, 3} gives write 1, access 2, creation 3, hence {time2, time3,
// time1}. A size of 5 holds the flag byte and one time, so only write is taken. Cutting the
// 13-byte block to 11 leaves 9 bytes for the write time and 2 stray bytes, so access is dropped. A
// bare "UT" with no size is ignored. A foreign block of size 9 swallows the whole UT block that
// follows, so those bytes are never read as a header.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedTimestamp,
    ::testing::Values(
        TimestampCase{"no extra field", "", {dosTime, dosTime, dosTime}},
        TimestampCase{"modification time only", extendedTimestamp(1, {1}), {dosTime, dosTime, time1}},
        TimestampCase{
            "all three, in the order write, access, creation", extendedTimestamp(7, {1, 2, 3}), {time2, time3, time1}},
        TimestampCase{"access and creation", extendedTimestamp(6, {2, 3}), {time2, time3, dosTime}},
        TimestampCase{"after another block", otherBlock + extendedTimestamp(1, {1}), {dosTime, dosTime, time1}},
        TimestampCase{"only the first block counts",
                      extendedTimestamp(1, {1}) + extendedTimestamp(1, {2}),
                      {dosTime, dosTime, time1}},
        TimestampCase{
            "before 1970", extendedTimestamp(1, {-86400}), {dosTime, dosTime, fileTimeFromUnixSeconds(-86400)}},
        TimestampCase{"flags announce three, data holds one",
                      std::string("UT\x05\x00\x07", 5) + std::string("\x01\0\0\0", 4),
                      {dosTime, dosTime, time1}},
        TimestampCase{
            "block runs past the field", extendedTimestamp(3, {1, 2}).substr(0, 11), {dosTime, dosTime, time1}},
        TimestampCase{"header without data at the end", otherBlock + "UT", {dosTime, dosTime, dosTime}},
        TimestampCase{"other block hides bytes that look like UT",
                      std::string("\x0a\x00\x09\x00", 4) + extendedTimestamp(1, {1}),
                      {dosTime, dosTime, dosTime}}));

}  // namespace
}  // namespace onesetup
