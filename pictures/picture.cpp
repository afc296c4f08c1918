/*
 * Recognises a picture format from its first eight bytes, bounds picture sizes, and passes the
 * bytes to the matching decoder; it also blends pixels over a background. decodePicture calls
 * recognisePicture, then one decoder, and decoders check pictureSizeAllowed or use blankPicture
 * before allocating. A std::bad_alloc from any decoder becomes no picture.
 */
#include "pictures/picture.h"

#include <new>

#include "pictures/picture_decoders.h"

namespace onesetup {

PictureFormat recognisePicture(const ByteSet& bytes) {
    ByteView b(bytes);
    if (!b.has(0, 8)) return PictureFormat::Unknown;
    // Tests run in a fixed order and the first match wins, so a later format is only tried when
    // the earlier signatures fail.
    if (b.u8(0) == 0x42 && b.u8(1) == 0x4D) return PictureFormat::Bmp;
    if (b.u8(0) == 0xFF && b.u8(1) == 0xD8) return PictureFormat::Jpeg;
    if (b.u8(0) == 0x89 && b.u8(1) == 0x50 && b.u8(2) == 0x4E && b.u8(3) == 0x47) return PictureFormat::Png;
    // The same header rules readIconDirectory keeps, except that the entries are not checked here.
    if (b.u16(0) == 0 && (b.u16(2) == 1 || b.u16(2) == 2) && b.u16(4) >= 1) return PictureFormat::Icon;
    if (b.u8(0) == 0x47 && b.u8(1) == 0x49 && b.u8(2) == 0x46 && b.u8(3) == 0x38 &&
        (b.u8(4) == 0x37 || b.u8(4) == 0x39) && b.u8(5) == 0x61)
        return PictureFormat::Gif;
    const std::uint8_t version = b.u8(1);
    const std::uint8_t bitsPerPixel = b.u8(3);
    // 8-bit files are taken up to version 5, 1-bit files only at version 3.
    if (b.u8(0) == 0x0A && b.u8(2) == 0x01 &&
        ((bitsPerPixel == 8 && version <= 5) || (bitsPerPixel == 1 && version == 3)))
        return PictureFormat::Pcx;
    return PictureFormat::Unknown;
}

bool pictureSizeAllowed(std::int64_t width, std::int64_t height) {
    // The && stops before the product unless both sides are at most 16384, so the product is at
    // most 2^28 and fits easily; 16384 x 1024 is exactly 16 Mi and passes, 16384 x 1025 does not.
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           width * height <= maxPicturePixels;
}

std::optional<Picture> blankPicture(std::int64_t width, std::int64_t height, std::uint32_t fill) {
    if (!pictureSizeAllowed(width, height)) return std::nullopt;
    Picture picture;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    // width * height is at most 16 Mi here, so the size_t cast cannot truncate even on a 32-bit
    // build.
    picture.pixels.assign(static_cast<std::size_t>(width * height), fill);
    return picture;
}

std::optional<Picture> decodePicture(const ByteSet& bytes) {
    ByteView file(bytes);
    try {
        switch (recognisePicture(bytes)) {
            case PictureFormat::Bmp: return decodeBmp(file);
            case PictureFormat::Jpeg: return decodeJpeg(file);
            case PictureFormat::Png: return decodePng(file);
            // The icon decoder takes the ByteSet itself rather than the view.
            case PictureFormat::Icon: return decodeIconFile(bytes);
            case PictureFormat::Gif: return decodeGif(file);
            case PictureFormat::Pcx: return decodePcx(file);
            case PictureFormat::Unknown: break;
        }
    } catch (const std::bad_alloc&) {
        // A picture within the limits may still not fit into a crowded 32-bit
        // address space: then it is no picture either.
    }
    return std::nullopt;
}

Picture composeOver(const Picture& picture, std::uint32_t background) {
    Picture result = picture;
    for (std::uint32_t& pixel : result.pixels) {
        const std::uint32_t alpha = pixel >> 24;
        std::uint32_t blended = 0xFF000000;
        // Shifts 0, 8 and 16 cover blue, green and red; the alpha byte comes from 0xFF000000.
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t front = (pixel >> shift) & 0xFF;
            const std::uint32_t back = (background >> shift) & 0xFF;
            // Rounds to nearest: alpha 128, front 255, back 0 gives (32640 + 127) / 255 = 128.
            // Alpha 255 gives front exactly and alpha 0 gives back.
            const std::uint32_t mixed = (front * alpha + back * (255 - alpha) + 127) / 255;
            blended |= mixed << shift;
        }
        pixel = blended;
    }
    return result;
}

}  // namespace onesetup
