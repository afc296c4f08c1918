// A minimal 32-bit PE image built byte by byte, for the block-location tests:
// DOS header, "PE\0\0", file header, an optional header of zeros, the section
// table, the sections' raw data and an optional COFF symbol and string table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

// Describes where each section's raw data lies and, optionally, a COFF symbol table, so that
// makePeImage can size the image to cover all of them.
struct PeLayout {
    struct Section {
        std::uint32_t rawOffset;
        std::uint32_t rawSize;
    };
    std::vector<Section> sections;
    // File offset of the symbol table; 0 means no symbols are written and the symbol fields are
    // left out of the image size.
    std::uint32_t symbolTable = 0;  // 0: stripped
    std::uint32_t symbolCount = 0;
    // A size below 4 leaves the string table's length field unwritten.
    std::uint32_t stringTableSize = 0;  // with its own four bytes
};

constexpr std::uint32_t peHeaderOffset = 0x40;
constexpr std::uint32_t fileHeaderOffset = peHeaderOffset + 4;
constexpr std::uint32_t optionalHeaderSize = 0xE0;
// 0x44 + 20 + 0xE0 = 0x138, where the 40-byte section entries begin.
constexpr std::uint32_t sectionTableOffset = fileHeaderOffset + 20 + optionalHeaderSize;

inline void putLe16(std::string& image, std::size_t offset, std::uint16_t value) {
    image[offset] = static_cast<char>(value & 0xff);
    image[offset + 1] = static_cast<char>(value >> 8);
}

// Least significant byte first; the caller keeps offset + 4 inside the image, since operator[]
// does not check bounds.
inline void putLe32(std::string& image, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::string le32(std::uint32_t value) {
    std::string s(4, '\0');
    putLe32(s, 0, value);
    return s;
}

inline std::string makePeImage(const PeLayout& layout) {
    // Headers plus section entries, grown to the furthest raw data or table end; one section
    // {0x200, 0x100} gives max(0x160, 0x300) = 0x300.
    std::size_t size = sectionTableOffset + 40 * layout.sections.size();
    for (const auto& s : layout.sections) size = std::max<std::size_t>(size, s.rawOffset + s.rawSize);
    // Symbol records are 18 bytes each; the string table starts right after them.
    const std::size_t symbolsEnd = layout.symbolTable + 18 * layout.symbolCount;
    if (layout.symbolTable != 0) size = std::max(size, symbolsEnd + layout.stringTableSize);

    std::string image(size, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // At 0x3C, the offset of the "PE\0\0" signature.
    putLe32(image, 0x3C, peHeaderOffset);
    image.replace(peHeaderOffset, 4, std::string("PE\0\0", 4));
    putLe16(image, fileHeaderOffset, 0x14C);  // i386
    putLe16(image, fileHeaderOffset + 2, static_cast<std::uint16_t>(layout.sections.size()));
    putLe32(image, fileHeaderOffset + 8, layout.symbolTable);
    putLe32(image, fileHeaderOffset + 12, layout.symbolCount);
    putLe16(image, fileHeaderOffset + 16, optionalHeaderSize);
    putLe16(image, fileHeaderOffset + 18, 0x0102);  // executable, 32-bit
    putLe16(image, fileHeaderOffset + 20, 0x10B);   // PE32 optional header
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const std::size_t entry = sectionTableOffset + 40 * i;
        // Every entry gets the name ".sect", SizeOfRawData at +16 and PointerToRawData at +20;
        // overlapping sections let later fills overwrite earlier ones.
        image.replace(entry, 5, ".sect");
        putLe32(image, entry + 16, layout.sections[i].rawSize);
        putLe32(image, entry + 20, layout.sections[i].rawOffset);
        std::fill_n(image.begin() + layout.sections[i].rawOffset, layout.sections[i].rawSize, '\xCC');
    }
    if (layout.symbolTable != 0) {
        // Symbols are filled with 0x11, and the string table's length goes right after the last
        // one.
        std::fill_n(image.begin() + layout.symbolTable, 18 * layout.symbolCount, '\x11');
        if (layout.stringTableSize >= 4) putLe32(image, symbolsEnd, layout.stringTableSize);
    }
    return image;
}

}  // namespace onesetup
