/*
 * Reads an icon or cursor file's directory from its 6-byte header and 16-byte entries, picks one
 * entry by width and colour count, cuts that entry's image bytes out of the file, and reads the
 * image's own size from its PNG header or bitmap info header. Callers run readIconDirectory first;
 * its entries feed chooseIconEntry and iconEntryImage, whose bytes go to iconImageSize.
 */
#include "pictures/icon_file.h"

#include <algorithm>

#include "pictures/byte_view.h"

namespace onesetup {
namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t entrySize = 16;
const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG stores its numbers most significant byte first: bytes 00 00 01 00 give 256.
std::uint32_t bigEndian32(ByteView b, std::size_t at) {
    return (static_cast<std::uint32_t>(b.u8(at)) << 24) | (static_cast<std::uint32_t>(b.u8(at + 1)) << 16) |
           (static_cast<std::uint32_t>(b.u8(at + 2)) << 8) | b.u8(at + 3);
}

}  // namespace

std::optional<IconDirectory> readIconDirectory(const ByteSet& file) {
    ByteView b(file);
    if (!b.has(0, headerSize)) return std::nullopt;
    IconDirectory directory;
    directory.type = b.u16(2);
    const std::size_t count = b.u16(4);
    // The reserved word must be 0, and a count of 0 is refused, so every directory returned has at
    // least one entry.
    if (b.u16(0) != 0 || (directory.type != 1 && directory.type != 2) || count == 0) return std::nullopt;
    // A count is at most 65535, so count * entrySize stays below 1,048,576 and cannot overflow.
    if (!b.has(headerSize, count * entrySize)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = headerSize + i * entrySize;
        IconEntry entry;
        entry.width = b.u8(at);
        entry.height = b.u8(at + 1);
        entry.colourCount = b.u8(at + 2);
        // Bytes 3 to 7 of each entry are not kept.
        entry.imageSize = b.u32(at + 8);
        entry.imageOffset = b.u32(at + 12);
        directory.entries.push_back(entry);
    }
    return directory;
}

// width is one byte, so a request for 256 pixels never matches (0 stands for 256), and a colour
// count of 0 fails the test of at least 16.
std::size_t chooseIconEntry(const IconDirectory& directory, int pixels) {
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const IconEntry& e = directory.entries[i];
        if (e.width == pixels && e.colourCount >= 16) return i;
    }
    // This relies on at least one entry, which readIconDirectory guarantees.
    return directory.entries.size() - 1;
}

ByteSet iconEntryImage(const ByteSet& file, const IconEntry& entry) {
    // A zero size gives an empty result here, so an empty result always means no image.
    if (entry.imageSize == 0 || !ByteView(file).has(entry.imageOffset, entry.imageSize)) return {};
    return file.slice(entry.imageOffset, entry.imageSize);
}

std::optional<IconImageSize> iconImageSize(const ByteSet& image) {
    ByteView b(image);
    IconImageSize size;
    // 24 bytes reach the IHDR width at 16 and height at 20.
    if (b.has(0, 24) && std::equal(pngSignature, pngSignature + 8, b.data())) {
        const std::uint32_t width = bigEndian32(b, 16), height = bigEndian32(b, 20);
        if (width == 0 || height == 0 || width > 1024 || height > 1024) return std::nullopt;
        size.width = static_cast<std::int32_t>(width);
        size.height = static_cast<std::int32_t>(height);
        return size;
    }
    if (!b.has(0, 40) || b.u32(0) < 40) return std::nullopt;  // a bitmap info header or a larger one
    size.width = b.i32(4);
    // The stored height covers image and mask: 64 gives 32.
    size.height = b.i32(8) / 2;
    if (size.width <= 0 || size.height <= 0 || size.width > 1024 || size.height > 1024) return std::nullopt;
    return size;
}

}  // namespace onesetup
