// Small ZIP archives for the tests, written byte by byte so that every field
// (method, flags, CRC-32, attributes, times, extra field) is what a test asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onesetup::testing {

constexpr std::uint32_t unixRegularFile = 0x81A40000;     // mode 0100644: owner may write
constexpr std::uint32_t unixFolder = 0x41ED0010;          // mode 040755 and the DOS folder bit
constexpr std::uint32_t dos2020NewYearNoon = 0x50216000;  // 2020-01-01 12:00:00, date in the upper half
constexpr std::uint64_t fileTime2020NewYearNoon = 132223536000000000ull;

struct TestEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 8;  // 8 deflates data; any other method stores it as it is
    std::uint32_t externalAttributes = unixRegularFile;
    std::uint32_t dosDateTime = dos2020NewYearNoon;
    std::string localExtra;
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc;        // instead of the data's CRC-32
    std::optional<std::string> storedBytes;  // instead of the encoded data
    bool breakLocalSignature = false;
};

TestEntry fileEntry(std::string name, std::string data);
TestEntry folderEntry(std::string name);

std::string buildZip(const std::vector<TestEntry>& entries);
std::string deflateRaw(const std::string& data);

// An extended-timestamp block: flags, then the given times in order.
std::string extendedTimestamp(std::uint8_t flags, const std::vector<std::int32_t>& times);

// Data that deflate shrinks but does not make trivial.
std::string sampleText(std::size_t size);

}  // namespace onesetup::testing
