/*
 * Encodes and decodes the 7z header's variable-length numbers and reads the pack information at
 * the start of a plain header. appendNumber and readNumber are inverses over one byte layout.
 * packedStreams walks the header with readNumber, moving one pointer through the properties until
 * End. It refuses anything it cannot bound by the header's size.
 */
#include "archive/seven_zip_format.h"

#include <cstring>

#include "core/little_endian.h"

namespace onesetup::sevenzip {

bool startsWithSignature(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof signature && std::memcmp(bytes, signature, sizeof signature) == 0;
}

void appendNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // extra bytes follow the first; the first byte keeps 7 - extra bits of the value.
    int extra = 0;
    while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) ++extra;
    // The first byte's top `extra` bits are ones: 0xFF00 >> extra keeps them in its low byte, so
    // extra 2 gives 0xC0 and extra 8 gives 0xFF.
    std::uint8_t first = static_cast<std::uint8_t>(0xFF00u >> extra);
    // With 7 or 8 extra bytes the first byte has no room left for value bits. Example: 300 needs
    // one extra byte, so the first byte is 0x80 | (300 >> 8) = 0x81, and 0x2C follows.
    if (extra < 7) first |= static_cast<std::uint8_t>(value >> (8 * extra));
    out.push_back(first);
    for (int i = 0; i < extra; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<std::uint64_t> readNumber(const std::uint8_t*& at, const std::uint8_t* end) {
    if (at >= end) return std::nullopt;
    const std::uint8_t first = *at++;
    int extra = 0;
    while (extra < 8 && (first & (0x80u >> extra))) ++extra;
    // A number whose extra bytes run past end is refused; at has already moved past its first byte
    // by then.
    if (end - at < extra) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < extra; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    at += extra;
    // The first byte's bits below its ones are the value's top bits: 0x81 0x2C reads back as 0x2C
    // | 1 << 8 = 300.
    if (extra < 7) value |= static_cast<std::uint64_t>(first & ((0x80u >> extra) - 1)) << (8 * extra);
    return value;
}

std::optional<PackedStreams> packedStreams(const std::uint8_t* header, std::size_t size) {
    const std::uint8_t* at = header;
    const std::uint8_t* const end = header + size;
    // Only a header that opens straight into the pack information is read; any other start is
    // refused.
    if (size < 3 || at[0] != Header || at[1] != MainStreamsInfo || at[2] != PackInfo) return std::nullopt;
    at += 3;
    const std::optional<std::uint64_t> packPos = readNumber(at, end);
    const std::optional<std::uint64_t> count = readNumber(at, end);
    // Each stream takes at least a byte of the header: a larger count is a lie.
    if (!packPos || !count || *count > size) return std::nullopt;
    PackedStreams info;
    std::vector<std::optional<std::uint32_t>>& crcs = info.crcs;
    // Every stream's CRC starts undefined; a Crc property fills those it marks.
    crcs.resize(static_cast<std::size_t>(*count));
    while (at < end) {
        const std::uint8_t property = *at++;
        if (property == End) {
            // headerBytes counts the End byte too.
            info.headerBytes = static_cast<std::size_t>(at - header);
            return info;
        }
        if (property == Size) {
            // A repeated Size property replaces the sizes read before it.
            info.sizes.clear();
            for (std::uint64_t i = 0; i < *count; ++i) {
                const std::optional<std::uint64_t> streamSize = readNumber(at, end);
                if (!streamSize) return std::nullopt;
                info.sizes.push_back(*streamSize);
            }
        } else if (property == Crc) {
            if (at >= end) return std::nullopt;
            const bool allDefined = *at++ != 0;
            std::vector<bool> defined(crcs.size(), allDefined);
            if (!allDefined) {
                if (static_cast<std::size_t>(end - at) < (crcs.size() + 7) / 8) return std::nullopt;
                // The bit field holds one bit per stream, highest bit first: stream 0 is 0x80 of
                // the first byte, stream 9 is 0x40 of the second.
                for (std::size_t i = 0; i < crcs.size(); ++i) defined[i] = (at[i / 8] & (0x80u >> (i % 8))) != 0;
                at += (crcs.size() + 7) / 8;
            }
            for (std::size_t i = 0; i < crcs.size(); ++i) {
                if (!defined[i]) continue;
                if (end - at < 4) return std::nullopt;
                crcs[i] = readLe32(at);
                at += 4;
            }
        } else {
            // Any other property inside the pack information is refused, not skipped.
            return std::nullopt;
        }
    }
    // Running out of bytes before End is refused as well.
    return std::nullopt;
}

}  // namespace onesetup::sevenzip
