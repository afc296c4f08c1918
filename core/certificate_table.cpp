/*
 * Appends a certificate table to an unsigned PE image, and recovers such a table from a signed
 * image after checking that nothing else changed. checksumField gives the checksum field's offset
 * only when its four bytes lie inside the image. withCertificateTable pads the image to a multiple
 * of 8, appends the table, writes the table's offset and size into the security directory entry,
 * then recomputes the checksum over the finished bytes. appendedCertificateTable checks that the
 * signed file has exactly that layout, comparing every byte outside the entry and the checksum
 * field, and then copies the table out.
 */
#include "core/certificate_table.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/little_endian.h"
#include "core/pe_image.h"

namespace onesetup {

namespace {

// The certificate table starts on an 8-byte boundary.
std::uint64_t alignedTo8(std::uint64_t size) { return (size + 7) / 8 * 8; }

std::optional<std::uint64_t> checksumField(const ByteSet& image) {
    const std::optional<PeHeaders> headers = readPeHeaders(image);
    const std::optional<PeOptionalFields> fields = headers ? peOptionalFields(image, *headers) : std::nullopt;
    // Ensures the four-byte write of the new checksum stays inside the image.
    if (!fields || fields->checksum + 4 > image.size()) return std::nullopt;
    return fields->checksum;
}

}  // namespace

ByteSet withCertificateTable(const ByteSet& image, const ByteSet& table) {
    const std::optional<std::uint64_t> entry = peCertificateEntry(image);
    const std::optional<std::uint64_t> checksum = checksumField(image);
    // An image that already carries a table is refused, so a second table is never stacked on a
    // signed file.
    if (!entry || !checksum || peCertificateTable(image) || table.empty() || table.size() % 8 != 0) return ByteSet();
    // An image of 1001 bytes gives offset 1008, so seven zero bytes of padding come before the
    // table.
    const std::uint64_t offset = alignedTo8(image.size());
    // The directory entry holds a 32-bit offset and size, so the table's end must fit in 32 bits.
    if (offset + table.size() > std::numeric_limits<std::uint32_t>::max()) return ByteSet();

    std::vector<std::uint8_t> bytes(image.data(), image.data() + image.size());
    bytes.resize(static_cast<std::size_t>(offset), 0);
    bytes.insert(bytes.end(), table.data(), table.data() + table.size());
    // The entry's first word receives the table's file offset and its second word the table's
    // size.
    writeLe32(bytes.data() + *entry, static_cast<std::uint32_t>(offset));
    writeLe32(bytes.data() + *entry + 4, static_cast<std::uint32_t>(table.size()));
    const std::size_t field = static_cast<std::size_t>(*checksum);
    // The sum is taken after the entry is written, because those bytes count toward it. It skips
    // only the checksum field, and each add receives the starting offset of its run.
    PeChecksum sum;
    sum.add(bytes.data(), field, 0);
    sum.add(bytes.data() + field + 4, bytes.size() - field - 4, field + 4);
    writeLe32(bytes.data() + field, sum.value(bytes.size()));
    return ByteSet::adopt(std::move(bytes));
}

std::optional<ByteSet> appendedCertificateTable(const ByteSet& unsignedImage, const ByteSet& signedImage,
                                                std::string& problem) {
    const std::optional<CertificateTable> table = peCertificateTable(signedImage);
    const std::optional<std::uint64_t> entry = peCertificateEntry(unsignedImage);
    const std::optional<std::uint64_t> checksum = checksumField(unsignedImage);
    if (!entry || !checksum || peCertificateTable(unsignedImage)) {
        problem = "the file it was given cannot carry a certificate table";
        return std::nullopt;
    }
    if (!table) {
        problem = "it carries no certificate table";
        return std::nullopt;
    }
    const std::uint64_t size = unsignedImage.size();
    // The table must begin at the padded end of the unsigned image, end exactly at the end of the
    // signed file, and have a length that is a multiple of 8.
    if (table->offset != alignedTo8(size) || table->offset + table->size != signedImage.size() ||
        table->size % 8 != 0) {
        problem = "its certificate table does not follow the file it was given (" + std::to_string(table->size) +
                  " bytes at " + std::to_string(table->offset) + " in a file of " + std::to_string(signedImage.size()) +
                  ")";
        return std::nullopt;
    }
    // Compared where they lie, the file is never copied: Setup.exe may be large.
    const std::uint8_t* before = unsignedImage.data();
    const std::uint8_t* after = signedImage.data();
    for (std::uint64_t i = 0; i < table->offset; ++i) {
        const bool changes = (i >= *entry && i < *entry + 8) || (i >= *checksum && i < *checksum + 4);
        // Bytes past the unsigned image's end are padding and must be zero. Only the eight entry
        // bytes and the four checksum bytes may differ.
        if (!changes && (i < size ? before[i] : 0) != after[i]) {
            problem = "it changed the file at byte " + std::to_string(i) + ", not only appended a certificate table";
            return std::nullopt;
        }
    }
    // Copied out so that the returned table owns its bytes rather than sharing signedImage's
    // storage.
    return ByteSet::copyOf(after + table->offset, static_cast<std::size_t>(table->size));
}

}  // namespace onesetup
