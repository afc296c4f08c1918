// The version resource (VS_VERSIONINFO) Explorer shows under Properties ->
// Details: the fixed file and product version numbers, one table of texts
// for Chinese (Simplified) in UTF-16, and the translation that names it.
// Written by the packer and read back by `inspect`; portable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_set.h"

namespace onesetup {

// The language and code page of the table of texts: 0804 Chinese
// (Simplified, PRC), 04b0 Unicode.
constexpr std::uint16_t versionLanguage = 0x0804;
constexpr std::uint16_t versionCodePage = 1200;

// Four 16-bit parts: 1.2.3.4.
using VersionNumber = std::array<std::uint16_t, 4>;

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal number of 0 to 65535
// (missing parts are 0); nothing for anything else.
std::optional<VersionNumber> parseVersionNumber(std::string_view text);
std::string formatVersionNumber(const VersionNumber& number);

struct VersionInfo {
    VersionNumber fileVersion{};
    VersionNumber productVersion{};
    // Key and value, in this order: "ProductName", "FileDescription", …
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Every block of the resource, the whole one among them, gives its length in
// 16 bits: a text holds at most this many UTF-16 code units, so that seven
// texts (the packer writes six and OriginalFilename) with their keys fit.
constexpr std::size_t versionTextLimit = 4096;

// The resource's bytes. Throws std::length_error when a block would be longer
// than its 16-bit length can say (texts longer than the limit above).
ByteSet buildVersionInfo(const VersionInfo& info);

// The numbers and the first table of texts; nothing when the bytes are not a
// sound version resource.
std::optional<VersionInfo> readVersionInfo(const ByteSet& resource);

}  // namespace onesetup
