// The parts of a PE image (a Windows executable) that the installer and the
// packer read: the headers, where the overlay starts (the package block sits
// there) and the certificate table a signing tool appends. Portable; every
// read is checked against the image's size, so a damaged or truncated image
// gives nothing, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// The optional header's fields the resource writer updates, as file offsets.
struct PeOptionalFields {
    std::uint16_t magic = 0;
    std::uint64_t initializedDataSize = 0;  // SizeOfInitializedData
    std::uint64_t sectionAlignment = 0;
    std::uint64_t fileAlignment = 0;
    std::uint64_t imageSize = 0;  // SizeOfImage
    std::uint64_t checksum = 0;   // CheckSum
    std::uint64_t directories = 0;  // the first data directory entry
    std::uint32_t directoryCount = 0;
};
// Nothing unless the optional header is PE32 or PE32+ and lies whole inside
// the image with the directories it counts.
std::optional<PeOptionalFields> peOptionalFields(const ByteSet& image, const PeHeaders& headers);

// The limits within which the packer reads a PE image's resources and
// writes them anew, whatever the file claims (docs/packer.md, "Limits for
// reading PE files"); a file outside them is refused, the limit named.
constexpr std::uint32_t peMaxSections = 96;          // what Windows loads
constexpr std::uint64_t peMinFileAlignment = 512;    // FileAlignment: a power of two in this range
constexpr std::uint64_t peMaxFileAlignment = 65536;  // (SectionAlignment: a power of two, no smaller)

// Why the image's headers and section table are outside those limits:
// sections counted, the section table inside the file and before every
// section's raw data (so the fields a writer updates lie in the headers),
// the alignments. Nothing when they are within.
std::optional<std::string> peLayoutProblem(const ByteSet& image, const PeHeaders& headers,
                                           const PeOptionalFields& fields);

// The image checksum (the CheckSum field): the 16-bit one's complement sum
// of the file's little-endian words, the field itself read as zero, plus the
// file's length. Added up piece by piece, in any order, so a file written as
// a stream gets it without being read again.
class PeChecksum {
public:
    // The bytes that lie at offset in the file.
    void add(const void* data, std::size_t size, std::uint64_t offset);
    // The checksum of a file of this length whose every byte was added.
    std::uint32_t value(std::uint64_t fileLength) const;

private:
    std::uint64_t sum_ = 0;
};

// The checksum of a whole file, the field at checksumField (a file offset) read as zero.
std::uint32_t peChecksumOf(const ByteSet& file, std::uint64_t checksumField);

}  // namespace onesetup
