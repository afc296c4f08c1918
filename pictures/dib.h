// Device-independent bitmaps as BMP files and icon images store them: an info
// header, optional colour masks, a colour table and rows of pixels. Internal
// to the picture decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pictures/byte_view.h"
#include "pictures/picture.h"

namespace onesetup {

struct DibHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows of the colour image (an icon image stores twice as many)
    bool topDown = false;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t masks[3] = {};         // red, green, blue for 16 and 32 bits per pixel
    std::vector<std::uint32_t> palette;  // 0xFFRRGGBB
    std::size_t end = 0;                 // offset just behind the header, masks and colour table
};

constexpr std::uint32_t dibRgb = 0;
constexpr std::uint32_t dibRle8 = 1;
constexpr std::uint32_t dibRle4 = 2;
constexpr std::uint32_t dibBitfields = 3;

// Bytes in one stored row of `bitsPerPixel`-bit pixels (rows are padded to 4 bytes).
std::int64_t dibRowBytes(std::int64_t width, unsigned bitsPerPixel);

// The header at `offset`. An icon image halves the stored height and allows
// uncompressed pixels only. Nothing for a header this program cannot draw.
std::optional<DibHeader> readDibHeader(ByteView bytes, std::size_t offset, bool iconImage);

// Uncompressed rows starting at `offset`; 32-bit pixels keep their alpha byte
// when keepAlpha is set, every other pixel is opaque.
std::optional<Picture> readDibPixels(const DibHeader& header, ByteView bytes, std::size_t offset, bool keepAlpha);

}  // namespace onesetup
