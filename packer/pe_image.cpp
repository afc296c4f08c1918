/*
 * Finds the Authenticode certificate table of a PE image. It follows the pointer at 0x3C to the
 * "PE" signature, reads the optional header's magic to choose between the PE32 and PE32+ layouts,
 * and reads data directory 4. Each read is bounds-checked with fits beforehand, so a short or
 * malformed image yields nothing.
 */
#include "packer/pe_image.h"

#include <cstring>

namespace onesetup {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint32_t securityDirectory = 4;

}  // namespace

std::optional<CertificateTable> peCertificateTable(const ByteSet& image) {
    const std::uint8_t* p = image.data();
    const std::uint64_t size = image.size();
    // Tests length against size - offset only after offset <= size, so the sum never overflows.
    auto fits = [size](std::uint64_t offset, std::uint64_t length) { return offset <= size && length <= size - offset; };
    if (!fits(0, 0x40) || p[0] != 'M' || p[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = le32(p + 0x3C);
    if (!fits(pe, 24) || std::memcmp(p + pe, "PE\0\0", 4) != 0) return std::nullopt;
    // The 4-byte signature plus the 20-byte COFF header.
    const std::uint64_t optional = pe + 24;
    if (!fits(optional, 2)) return std::nullopt;
    const std::uint16_t magic = le16(p + optional);
    // PE32 and PE32+ differ in where the directory count and the directories sit.
    const std::uint64_t countAt = optional + (magic == 0x20B ? 108 : 92);
    const std::uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    if ((magic != 0x10B && magic != 0x20B) || !fits(countAt, 4)) return std::nullopt;
    // The directory count must reach index 4, or the image has no security entry.
    if (le32(p + countAt) <= securityDirectory) return std::nullopt;
    const std::uint64_t entry = directories + securityDirectory * 8;
    if (!fits(entry, 8)) return std::nullopt;
    const CertificateTable table{le32(p + entry), le32(p + entry + 4)};
    // A zero offset or size means the image carries no signature.
    if (table.offset == 0 || table.size == 0) return std::nullopt;
    return table;
}

}  // namespace onesetup
