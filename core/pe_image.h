// The parts of a PE image (a Windows executable) that the installer and the
// packer read: the headers, where the overlay starts (the package block sits
// there) and the certificate table a signing tool appends. Portable; every
// read is checked against the image's size, so a damaged or truncated image
// gives nothing, never a read outside it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_set.h"

namespace onesetup {

constexpr std::uint16_t pe32Magic = 0x10B;      // the optional header of a 32-bit image
constexpr std::uint16_t pe32PlusMagic = 0x20B;  // the optional header of a 64-bit image
constexpr std::uint64_t peSectionHeaderSize = 40;

// Where the headers lie and what the COFF file header says. Present when the
// image starts with "MZ", its 64-byte DOS header is whole and the "PE\0\0"
// signature and the 20-byte file header it points to lie inside the image.
struct PeHeaders {
    std::uint64_t fileHeader = 0;  // the COFF file header, behind the signature
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t symbolTable = 0;  // the COFF symbol table's offset, 0 when stripped
    std::uint32_t symbolCount = 0;
    std::uint16_t optionalHeaderSize = 0;
    std::uint16_t characteristics = 0;
    std::uint64_t optionalHeader = 0;  // behind the file header; may lie past the image's end
    std::uint64_t sectionTable = 0;    // behind the optional header; may lie past the image's end
};
std::optional<PeHeaders> readPeHeaders(const ByteSet& image);

// The offset where the overlay starts: the end of the last section's raw data
// or, in an image linked without stripping, the end of the COFF symbol and
// string table behind it. Nothing for a file that is not a PE image.
std::optional<std::uint64_t> peOverlayOffset(const ByteSet& image);

// The Authenticode certificate table (the security data directory).
struct CertificateTable {
    std::uint64_t offset = 0;  // a file offset, for this directory entry alone
    std::uint64_t size = 0;
};
// The certificate table, or nothing when the image is not signed (or not a PE image).
std::optional<CertificateTable> peCertificateTable(const ByteSet& image);
// Where the security data directory's 8-byte entry lies in the file, signed
// or not; nothing when the image has no such entry.
std::optional<std::uint64_t> peCertificateEntry(const ByteSet& image);

}  // namespace onesetup
