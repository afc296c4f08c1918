/*
 * Reads a PE image's headers straight from its bytes and derives what a packer needs from them:
 * where the overlay begins, where the security directory entry sits and what it holds, the offsets
 * of optional-header fields, and the PE checksum. readPeHeaders is each reader's first step but
 * checks only the DOS header, the signature and the file header, so every later step checks its
 * own reads with fits. peLayoutProblem relies on a successful peOptionalFields, reading the
 * alignments at its offsets unchecked. PeChecksum sums a file in pieces, which peChecksumOf uses
 * to sum around the checksum field.
 */
#include "core/pe_image.h"

#include <cstring>

#include "core/little_endian.h"

namespace onesetup {
namespace {

// Entry 4 of the data directories is the certificate table, whose address is a file offset rather
// than an address in memory.
constexpr std::uint32_t securityDirectory = 4;  // index among the data directories
constexpr std::uint64_t symbolSize = 18;

// Offsets are 64-bit, so no sum of two 32-bit fields wraps.
bool fits(const ByteSet& image, std::uint64_t offset, std::uint64_t length) {
    // Written as two comparisons rather than offset + length <= size, so a huge length cannot wrap
    // the sum.
    return offset <= image.size() && length <= image.size() - offset;
}

}  // namespace

std::optional<PeHeaders> readPeHeaders(const ByteSet& image) {
    const std::uint8_t* const p = image.data();
    // The DOS header is 0x40 bytes; its field at 0x3C gives the offset of the PE signature.
    if (!fits(image, 0, 0x40) || p[0] != 'M' || p[1] != 'Z') return std::nullopt;
    const std::uint64_t signature = readLe32(p + 0x3C);
    // The 4-byte signature and the 20-byte file header must both fit.
    if (!fits(image, signature, 4 + 20) || std::memcmp(p + signature, "PE\0\0", 4) != 0) return std::nullopt;
    PeHeaders h;
    h.fileHeader = signature + 4;
    const std::uint8_t* const file = p + h.fileHeader;
    h.machine = readLe16(file);
    h.sectionCount = readLe16(file + 2);
    h.symbolTable = readLe32(file + 8);
    h.symbolCount = readLe32(file + 12);
    h.optionalHeaderSize = readLe16(file + 16);
    h.characteristics = readLe16(file + 18);
    h.optionalHeader = h.fileHeader + 20;
    // The section table follows the optional header whatever its stated size; this offset is not
    // checked against the image here.
    h.sectionTable = h.optionalHeader + h.optionalHeaderSize;
    return h;
}

std::optional<std::uint64_t> peOverlayOffset(const ByteSet& image) {
    const std::optional<PeHeaders> h = readPeHeaders(image);
    if (!h) return std::nullopt;
    const std::uint8_t* const p = image.data();
    const std::uint64_t sectionCount = h->sectionCount;
    // Each section header is read below without further checks, so the whole table must fit first.
    if (!fits(image, h->sectionTable, sectionCount * peSectionHeaderSize)) return std::nullopt;

    // The headers end where the section table ends; the raw data of each
    // section may lie further on, and the overlay begins after the last of it.
    std::uint64_t overlay = h->sectionTable + sectionCount * peSectionHeaderSize;
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* section = p + h->sectionTable + i * peSectionHeaderSize;
        const std::uint64_t rawSize = readLe32(section + 16);
        const std::uint64_t rawOffset = readLe32(section + 20);
        // Sections without raw data take no file space and are skipped. Example: raw data at 0x400
        // for 0x1000 bytes and at 0x1400 for 0x200 bytes put the overlay at 0x1600.
        if (rawSize != 0 && rawOffset + rawSize > overlay) overlay = rawOffset + rawSize;
    }

    // An image linked without stripping (MinGW's default) carries a COFF symbol
    // table and its string table behind the sections; they belong to the image.
    const std::uint64_t symbolTable = h->symbolTable;
    const std::uint64_t symbolCount = h->symbolCount;
    // A symbol table that does not fit is ignored, leaving the overlay at the end of the sections.
    if (symbolTable != 0 && fits(image, symbolTable, symbolCount * symbolSize)) {
        std::uint64_t symbolsEnd = symbolTable + symbolCount * symbolSize;
        // The string table starts with its own size, those four bytes included.
        if (fits(image, symbolsEnd, 4)) {
            const std::uint64_t stringTableSize = readLe32(p + symbolsEnd);
            // A size below 4 or running past the end leaves the string table out, so only the
            // symbols count.
            if (stringTableSize >= 4 && fits(image, symbolsEnd, stringTableSize)) symbolsEnd += stringTableSize;
        }
        if (symbolsEnd > overlay) overlay = symbolsEnd;
    }
    return overlay;
}

std::optional<std::uint64_t> peCertificateEntry(const ByteSet& image) {
    const std::optional<PeHeaders> h = readPeHeaders(image);
    if (!h || !fits(image, h->optionalHeader, 2)) return std::nullopt;
    const std::uint8_t* const p = image.data();
    const std::uint16_t magic = readLe16(p + h->optionalHeader);
    if (magic != pe32Magic && magic != pe32PlusMagic) return std::nullopt;
    // PE32 and PE32+ differ in where the directory count and the directories sit.
    const std::uint64_t countAt = h->optionalHeader + (magic == pe32PlusMagic ? 108 : 92);
    const std::uint64_t directories = h->optionalHeader + (magic == pe32PlusMagic ? 112 : 96);
    // The count must reach past index 4, or the image has no security entry at all.
    if (!fits(image, countAt, 4) || readLe32(p + countAt) <= securityDirectory) return std::nullopt;
    const std::uint64_t entry = directories + securityDirectory * 8;
    if (!fits(image, entry, 8)) return std::nullopt;
    return entry;
}

std::optional<CertificateTable> peCertificateTable(const ByteSet& image) {
    const std::optional<std::uint64_t> entry = peCertificateEntry(image);
    if (!entry) return std::nullopt;
    const std::uint8_t* const p = image.data();
    const CertificateTable table{readLe32(p + *entry), readLe32(p + *entry + 4)};
    // A zero offset or size means the image carries no certificate table.
    if (table.offset == 0 || table.size == 0) return std::nullopt;
    return table;
}

std::optional<PeOptionalFields> peOptionalFields(const ByteSet& image, const PeHeaders& headers) {
    const std::uint64_t o = headers.optionalHeader;
    if (!fits(image, o, 2)) return std::nullopt;
    const std::uint8_t* const p = image.data();
    PeOptionalFields f;
    f.magic = readLe16(p + o);
    if (f.magic != pe32Magic && f.magic != pe32PlusMagic) return std::nullopt;
    const bool plus = f.magic == pe32PlusMagic;
    // These are offsets of the fields, not their values, and they are the same in both formats.
    f.initializedDataSize = o + 8;
    f.sectionAlignment = o + 32;
    f.fileAlignment = o + 36;
    f.imageSize = o + 56;
    f.checksum = o + 64;
    const std::uint64_t countAt = o + (plus ? 108 : 92);
    f.directories = o + (plus ? 112 : 96);
    // The count field must lie inside the optional header; since it follows every field recorded
    // above, this check also keeps those fields inside the image.
    if (!fits(image, countAt, 4) || countAt + 4 > headers.sectionTable) return std::nullopt;
    f.directoryCount = readLe32(p + countAt);
    // The directories must lie in the optional header, which the file header sizes.
    if (f.directoryCount > (headers.sectionTable - f.directories) / 8) return std::nullopt;
    return f;
}

std::optional<std::string> peLayoutProblem(const ByteSet& image, const PeHeaders& headers,
                                           const PeOptionalFields& fields) {
    // Each failure returns a sentence naming the problem; nullopt means the layout passed every
    // check.
    if (headers.sectionCount > peMaxSections) {
        return "the program counts " + std::to_string(headers.sectionCount) + " sections; at most " +
               std::to_string(peMaxSections) + " are read";
    }
    const std::uint64_t headersEnd = headers.sectionTable + headers.sectionCount * peSectionHeaderSize;
    if (!fits(image, 0, headersEnd)) return std::string("the section table runs past the end of the file");
    const std::uint8_t* const p = image.data();
    for (std::uint64_t i = 0; i < headers.sectionCount; ++i) {
        const std::uint8_t* section = p + headers.sectionTable + i * peSectionHeaderSize;
        if (readLe32(section + 16) != 0 && readLe32(section + 20) < headersEnd)
            return "section " + std::to_string(i + 1) + "'s raw data starts inside the headers";
    }
    // Readable without fits, since peOptionalFields placed these fields before the count field it
    // checked.
    const std::uint64_t fileAlignment = readLe32(p + fields.fileAlignment);
    const std::uint64_t sectionAlignment = readLe32(p + fields.sectionAlignment);
    const auto powerOfTwo = [](std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; };
    if (!powerOfTwo(fileAlignment) || fileAlignment < peMinFileAlignment || fileAlignment > peMaxFileAlignment) {
        return "FileAlignment is " + std::to_string(fileAlignment) + "; it must be a power of two from " +
               std::to_string(peMinFileAlignment) + " to " + std::to_string(peMaxFileAlignment);
    }
    // SectionAlignment 0x1000 over FileAlignment 0x200 passes this check; 0x100 over 0x200 fails
    // it.
    if (!powerOfTwo(sectionAlignment) || sectionAlignment < fileAlignment) {
        return "SectionAlignment is " + std::to_string(sectionAlignment) +
               "; it must be a power of two no smaller than FileAlignment (" + std::to_string(fileAlignment) + ")";
    }
    return std::nullopt;
}

void PeChecksum::add(const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    // A piece starting at an odd offset begins with the high byte of a word opened by the previous
    // piece, so pieces summed separately total the same as the whole file.
    if (size > 0 && offset % 2 == 1) sum_ += std::uint64_t{p[i++]} << 8;
    for (; i + 1 < size; i += 2) sum_ += readLe16(p + i);
    // A trailing odd byte is the low byte of a word that the next piece completes.
    if (i < size) sum_ += p[i];
}

std::uint32_t PeChecksum::value(std::uint64_t fileLength) const {
    // Summed word by word with the carry folded back in, a file that holds any
    // byte other than zero never sums to 0: a multiple of 0xFFFF stands as 0xFFFF.
    std::uint32_t folded = static_cast<std::uint32_t>(sum_ % 0xFFFF);
    if (folded == 0 && sum_ != 0) folded = 0xFFFF;
    return static_cast<std::uint32_t>(folded + fileLength);
}

std::uint32_t peChecksumOf(const ByteSet& file, std::uint64_t checksumField) {
    PeChecksum checksum;
    const std::uint64_t size = file.size();
    // The four bytes of the checksum field are left out of the sum; a field at or past the end
    // leaves the whole file summed.
    const std::uint64_t before = checksumField < size ? checksumField : size;
    checksum.add(file.data(), static_cast<std::size_t>(before), 0);
    // The part after the field keeps its real offset so that add pairs its bytes as it would in
    // the whole file.
    if (checksumField + 4 < size) {
        checksum.add(file.data() + checksumField + 4, static_cast<std::size_t>(size - checksumField - 4),
                     checksumField + 4);
    }
    return checksum.value(size);
}

}  // namespace onesetup
