// An icon or cursor file as a cover picture: the image the large-icon rule
// picks, with its transparency.
#include <algorithm>

#include "pictures/dib.h"
#include "pictures/icon_file.h"
#include "pictures/picture_decoders.h"

namespace onesetup {

std::optional<Picture> decodeIconImage(ByteView image) {
    if (image.has(0, 8) && image.u8(0) == 0x89 && image.u8(1) == 'P' && image.u8(2) == 'N' && image.u8(3) == 'G')
        return decodePng(image);
    std::optional<DibHeader> header = readDibHeader(image, 0, true);
    if (!header) return std::nullopt;
    const bool withAlpha = header->bitsPerPixel == 32;
    std::optional<Picture> picture = readDibPixels(*header, image, header->end, withAlpha);
    if (!picture) return std::nullopt;

    // 32-bit images carry their own transparency; the others, and 32-bit
    // images whose alpha bytes are all zero, take it from the 1-bit mask.
    if (withAlpha &&
        std::any_of(picture->pixels.begin(), picture->pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; }))
        return picture;
    const std::size_t maskAt =
        header->end + static_cast<std::size_t>(dibRowBytes(header->width, header->bitsPerPixel) * header->height);
    const std::int64_t maskRow = dibRowBytes(header->width, 1);
    if (!image.has(maskAt, static_cast<std::size_t>(maskRow * header->height))) return std::nullopt;
    const std::size_t width = static_cast<std::size_t>(header->width);
    for (std::int64_t stored = 0; stored < header->height; ++stored) {
        const std::uint8_t* row = image.data() + maskAt + static_cast<std::size_t>(stored * maskRow);
        std::uint32_t* out = &picture->pixels[static_cast<std::size_t>(header->height - 1 - stored) * width];
        for (std::size_t x = 0; x < width; ++x) {
            const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            out[x] = transparent ? 0x00000000 : (out[x] | 0xFF000000);
        }
    }
    return picture;
}

std::optional<Picture> decodeIconFile(const ByteSet& file) {
    std::optional<IconDirectory> directory = readIconDirectory(file);
    if (!directory) return std::nullopt;
    const IconEntry& entry = directory->entries[chooseIconEntry(*directory, largeIconPixels)];
    const ByteSet image = iconEntryImage(file, entry);
    return decodeIconImage(ByteView(image));
}

}  // namespace onesetup
