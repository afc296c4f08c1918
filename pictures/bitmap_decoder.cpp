// BMP files (and the bitmap part of icon images): uncompressed 1, 4, 8, 16,
// 24 and 32 bits per pixel, colour masks, and 4- and 8-bit run-length coding.
#include <cstdlib>

#include "pictures/dib.h"
#include "pictures/picture_decoders.h"

namespace onesetup {
namespace {

constexpr std::size_t coreHeaderSize = 12;  // the OS/2 header: 16-bit sizes, 3-byte colour entries

// Accepts the 12-byte OS/2 header and the Windows info header in its known lengths; any other size
// refuses the file before a field is read.
bool knownHeaderSize(std::uint32_t size) {
    return size == coreHeaderSize || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// One colour channel cut out with its mask and scaled to 0..255.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask gives a zero channel, and it also keeps the shift loop below from running
    // forever.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // Worked example: mask 0x7C00 shifts by 10, so top is 31; a value of 16 gives (16*255 + 15) /
    // 31 = 132, and 31 gives 255. The 64-bit type keeps value*255 from overflowing when a mask is
    // 32 bits wide.
    const std::uint64_t top = mask >> shift;
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<std::uint32_t>((value * 255 + top / 2) / top);
}

// Alpha is always opaque here; readDibPixels puts the stored alpha back when it is asked to.
std::uint32_t fromMasks(std::uint32_t pixel, const std::uint32_t (&masks)[3]) {
    return 0xFF000000 | (channel(pixel, masks[0]) << 16) | (channel(pixel, masks[1]) << 8) | channel(pixel, masks[2]);
}

// An index past the colour table draws opaque black instead of reading outside the palette.
std::uint32_t paletteColour(const DibHeader& header, std::uint32_t index) {
    return index < header.palette.size() ? header.palette[index] : 0xFF000000;
}

// Bottom-up files store the lowest row first: with height 4, stored row 0 becomes output row 3.
std::size_t outputRow(const DibHeader& header, std::int64_t storedRow) {
    return static_cast<std::size_t>(header.topDown ? storedRow : header.height - 1 - storedRow);
}

// 4- and 8-bit run-length coded pixels, rows from the bottom. Each step reads
// at least two bytes, so the walk ends with the data; data that runs out
// before the end-of-bitmap code is a truncated file.
std::optional<Picture> readRle(const DibHeader& header, ByteView data) {
    if (header.topDown) return std::nullopt;
    // Pixels skipped by end-of-line or move codes keep palette entry 0 as their colour.
    std::optional<Picture> picture = blankPicture(header.width, header.height, paletteColour(header, 0));
    if (!picture) return std::nullopt;
    const bool fourBit = header.compression == dibRle4;
    std::int64_t x = 0;
    std::int64_t y = 0;  // from the bottom
    // A pixel outside the picture is dropped, but x still advances, so a run longer than the row
    // is clipped and does not wrap onto the next row.
    auto put = [&](std::uint32_t index) {
        if (x < header.width && y < header.height) {
            picture->pixels[static_cast<std::size_t>((header.height - 1 - y) * header.width + x)] =
                paletteColour(header, index);
        }
        ++x;
    };
    std::size_t at = 0;
    for (;;) {
        // A move or end-of-line past the last row ends the picture even without the end-of-bitmap
        // code.
        if (y >= header.height) return picture;  // ran past the top: nothing more to draw
        if (!data.has(at, 2)) return std::nullopt;
        const unsigned count = data.u8(at);
        const unsigned value = data.u8(at + 1);
        at += 2;
        if (count > 0) {
            // 4-bit runs alternate the two nibbles: count 5 with value 0x12 draws 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count; ++i) put(fourBit ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value);
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return picture;
        } else if (value == 2) {  // move right and up
            if (!data.has(at, 2)) return std::nullopt;
            x += data.u8(at);
            // A move is not bounded here; put() drops pixels beyond the width, and the check at
            // the top of the loop ends drawing beyond the height.
            y += data.u8(at + 1);
            at += 2;
        } else {  // `value` pixels stored as they are, padded to a 16-bit boundary
            // Absolute mode in 4-bit data packs two pixels a byte: 5 pixels take 3 bytes, and the
            // padding below advances 4.
            const std::size_t bytes = fourBit ? (value + 1) / 2 : value;
            if (!data.has(at, bytes)) return std::nullopt;
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t b = data.u8(at + (fourBit ? i / 2 : i));
                put(fourBit ? ((i % 2 == 0) ? b >> 4 : b & 0x0F) : b);
            }
            // Rounds up to an even count, so the next code starts on a 16-bit boundary.
            at += (bytes + 1) & ~static_cast<std::size_t>(1);
        }
    }
}

}  // namespace

// Worked example: 3 pixels at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, so each row takes 12
// bytes.
std::int64_t dibRowBytes(std::int64_t width, unsigned bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

std::optional<DibHeader> readDibHeader(ByteView bytes, std::size_t offset, bool iconImage) {
    if (!bytes.has(offset, 4)) return std::nullopt;
    const std::uint32_t size = bytes.u32(offset);
    if (!knownHeaderSize(size) || !bytes.has(offset, size)) return std::nullopt;

    DibHeader header;
    std::int64_t storedHeight = 0;
    std::uint32_t coloursUsed = 0;
    // The OS/2 header has unsigned 16-bit sizes and no compression or colour count, so it is never
    // top-down and stays uncompressed.
    if (size == coreHeaderSize) {
        header.width = bytes.u16(offset + 4);
        storedHeight = bytes.u16(offset + 6);
        header.bitsPerPixel = bytes.u16(offset + 10);
    } else {
        header.width = bytes.i32(offset + 4);
        storedHeight = bytes.i32(offset + 8);
        header.bitsPerPixel = bytes.u16(offset + 14);
        header.compression = bytes.u32(offset + 16);
        coloursUsed = bytes.u32(offset + 32);
    }
    header.topDown = storedHeight < 0;
    // A negative stored height marks a top-down bitmap: -32 gives 32 rows, read from the top.
    header.height = std::llabs(storedHeight);
    if (iconImage) {
        // An icon image stores its colour rows and then its mask rows under one height, so 64
        // stored rows are 32 drawn.
        header.height /= 2;
        if (header.topDown || header.compression != dibRgb) return std::nullopt;
    }
    // The size is checked before anything is allocated for the pixels.
    if (!pictureSizeAllowed(header.width, header.height)) return std::nullopt;

    const unsigned bpp = header.bitsPerPixel;
    switch (header.compression) {
        case dibRgb:
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
            break;
        case dibRle8:
            if (bpp != 8) return std::nullopt;
            break;
        case dibRle4:
            if (bpp != 4) return std::nullopt;
            break;
        case dibBitfields:
            if (bpp != 16 && bpp != 32) return std::nullopt;
            break;
        default: return std::nullopt;  // embedded JPEG or PNG and the like
    }

    std::size_t at = offset + size;
    if (header.compression == dibBitfields) {
        // A 40-byte header is followed by the three masks; larger headers hold them.
        if (!bytes.has(offset + 40, 12)) return std::nullopt;
        for (int i = 0; i < 3; ++i) header.masks[i] = bytes.u32(offset + 40 + 4 * i);
        // Only a 40-byte header pushes the colour table back behind the masks.
        if (size == 40) at += 12;
    } else if (bpp == 16) {
        header.masks[0] = 0x7C00, header.masks[1] = 0x03E0, header.masks[2] = 0x001F;
    } else {
        header.masks[0] = 0xFF0000, header.masks[1] = 0x00FF00, header.masks[2] = 0x0000FF;
    }

    // The colour table: 2^bpp entries unless the header says how many are used.
    std::uint64_t entries = coloursUsed != 0 ? coloursUsed : (bpp <= 8 ? (1u << bpp) : 0);
    const std::size_t entrySize = size == coreHeaderSize ? 3 : 4;
    // Comparing the count with size / entrySize first keeps entries * entrySize from overflowing.
    if (entries > bytes.size() / entrySize || !bytes.has(at, static_cast<std::size_t>(entries) * entrySize))
        return std::nullopt;
    if (bpp <= 8) {
        // Only the first 2^bpp entries can be indexed; extra entries are skipped through
        // header.end.
        const std::uint64_t usable = entries < (1u << bpp) ? entries : (1u << bpp);
        header.palette.reserve(static_cast<std::size_t>(usable));
        for (std::uint64_t i = 0; i < usable; ++i) {
            const std::size_t e = at + static_cast<std::size_t>(i) * entrySize;
            // Table entries are stored blue, green, red.
            header.palette.push_back(0xFF000000 | (static_cast<std::uint32_t>(bytes.u8(e + 2)) << 16) |
                                     (static_cast<std::uint32_t>(bytes.u8(e + 1)) << 8) | bytes.u8(e));
        }
    }
    // The icon decoder starts its pixels here; BMP files use the offset in their file header
    // instead.
    header.end = at + static_cast<std::size_t>(entries) * entrySize;
    return header;
}

std::optional<Picture> readDibPixels(const DibHeader& header, ByteView bytes, std::size_t offset, bool keepAlpha) {
    const std::int64_t rowBytes = dibRowBytes(header.width, header.bitsPerPixel);
    // The product is compared as a signed 64-bit number before it is cast, so a huge row count
    // cannot wrap to a small size.
    if (rowBytes * header.height > static_cast<std::int64_t>(bytes.size()) ||
        !bytes.has(offset, static_cast<std::size_t>(rowBytes * header.height)))
        return std::nullopt;
    std::optional<Picture> picture = blankPicture(header.width, header.height);
    if (!picture) return std::nullopt;

    const std::size_t width = static_cast<std::size_t>(header.width);
    for (std::int64_t stored = 0; stored < header.height; ++stored) {
        const std::uint8_t* row = bytes.data() + offset + static_cast<std::size_t>(stored * rowBytes);
        std::uint32_t* out = &picture->pixels[outputRow(header, stored) * width];
        for (std::size_t x = 0; x < width; ++x) {
            switch (header.bitsPerPixel) {
                // The leftmost pixel is in the high bit: x = 10 reads bit 5 of byte 1.
                case 1: out[x] = paletteColour(header, (row[x / 8] >> (7 - x % 8)) & 1); break;
                // Even columns take the high nibble.
                case 4: out[x] = paletteColour(header, (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F); break;
                case 8: out[x] = paletteColour(header, row[x]); break;
                case 16:
                    out[x] = fromMasks(static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8)), header.masks);
                    break;
                case 24:
                    // Stored blue, green, red, with no alpha byte.
                    out[x] = 0xFF000000 | (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) |
                             (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) | row[3 * x];
                    break;
                case 32: {
                    const std::uint32_t value = ByteView(row + 4 * x, 4).u32(0);
                    out[x] = fromMasks(value, header.masks);
                    // Without keepAlpha the pixel stays opaque and the fourth byte is ignored.
                    if (keepAlpha) out[x] = (out[x] & 0x00FFFFFF) | (value & 0xFF000000);
                    break;
                }
            }
        }
    }
    return picture;
}

std::optional<Picture> decodeBmp(ByteView file) {
    if (!file.has(0, 14)) return std::nullopt;
    // The pixel data offset sits in the 14-byte file header, just before the info header that
    // starts at 14.
    const std::size_t pixelOffset = file.u32(10);
    std::optional<DibHeader> header = readDibHeader(file, 14, false);
    if (!header) return std::nullopt;
    if (header->compression == dibRle8 || header->compression == dibRle4) {
        if (pixelOffset > file.size()) return std::nullopt;
        // Run-length data runs from the pixel offset to the end of the file; readRle sees only
        // that part.
        return readRle(*header, file.sub(pixelOffset, file.size() - pixelOffset));
    }
    return readDibPixels(*header, file, pixelOffset, false);
}

}  // namespace onesetup
