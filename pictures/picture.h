// Cover pictures: recognising a picture file by its first bytes and decoding it
// into plain pixels. Portable code: the canvas draws what this gives, and the
// native tests exercise every decoder. A damaged or hostile file gives "not a
// picture", never a crash, a read outside its bytes or a huge allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_set.h"

namespace onesetup {

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Icon, Gif, Pcx };

// The format told by the first 8 bytes, tested in the order BMP, JPEG, PNG,
// icon or cursor, GIF, PCX. Fewer than 8 bytes are not a picture.
PictureFormat recognisePicture(const ByteSet& bytes);

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 0xAARRGGBB, row by row from the top. In memory on a little-endian
    // machine this is B, G, R, A: the layout of a 32-bit Windows DIB.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Limits on what a decoder accepts, so a few damaged header bytes cannot ask
// for gigabytes: at most 16384 pixels a side and 16 Mi pixels (64 MiB) in all.
constexpr std::int64_t maxPictureSide = 16384;
constexpr std::int64_t maxPicturePixels = 16 * 1024 * 1024;
bool pictureSizeAllowed(std::int64_t width, std::int64_t height);

// A picture of that size with every pixel set to `fill`, or nothing when the
// size is not allowed.
std::optional<Picture> blankPicture(std::int64_t width, std::int64_t height, std::uint32_t fill = 0xFF000000);

// Recognises and decodes; nothing for an unknown signature or a file that
// fails to decode. An icon or cursor file gives the image the large-icon rule
// picks (icon_file.h).
std::optional<Picture> decodePicture(const ByteSet& bytes);

// Each pixel blended over an opaque background colour (0x00RRGGBB); the
// result is opaque. The canvas draws pictures with transparency this way.
Picture composeOver(const Picture& picture, std::uint32_t background);

}  // namespace onesetup
