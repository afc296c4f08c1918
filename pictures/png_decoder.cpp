// PNG through libpng's simplified reading interface, which handles libpng's
// own error jumps inside the library and frees everything with png_image_free.
#include <png.h>

#include <cstring>

#include "pictures/picture_decoders.h"

namespace onesetup {
namespace {

constexpr std::uint64_t maxDeflateRatio = 1032;

struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

std::optional<Picture> decodePng(ByteView file) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, file.data(), file.size())) return std::nullopt;
    if (!pictureSizeAllowed(png.image.width, png.image.height)) return std::nullopt;
    // The pixels are set aside before the compressed data are read, so their
    // size is capped by what the file could hold: at least one bit a pixel
    // and a filter byte a row, deflated at most 1032 to 1.
    const std::uint64_t rawBytes = std::uint64_t{png.image.height} * (1 + (std::uint64_t{png.image.width} + 7) / 8);
    if (rawBytes > std::uint64_t{file.size()} * maxDeflateRatio) return std::nullopt;
    // BGRA in memory is 0xAARRGGBB in a little-endian 32-bit word.
    png.image.format = PNG_FORMAT_BGRA;
    std::optional<Picture> picture = blankPicture(png.image.width, png.image.height);
    if (!picture) return std::nullopt;
    if (!png_image_finish_read(&png.image, nullptr, picture->pixels.data(), 0, nullptr)) return std::nullopt;
    if (PNG_IMAGE_FAILED(png.image)) return std::nullopt;
    return picture;
}

}  // namespace onesetup
