// The decoders behind decodePicture, one per format, and the device-independent
// bitmap reader that BMP files and icon images share. Internal to pictures/.
#pragma once

#include <cstddef>
#include <optional>

#include "pictures/byte_view.h"
#include "pictures/picture.h"

namespace onesetup {

std::optional<Picture> decodeBmp(ByteView file);
std::optional<Picture> decodeJpeg(ByteView file);
std::optional<Picture> decodePng(ByteView file);
std::optional<Picture> decodeGif(ByteView file);
std::optional<Picture> decodePcx(ByteView file);
std::optional<Picture> decodeIconFile(const ByteSet& file);

// One image of an icon or cursor file: a bitmap info header (stored height
// covering the colour image and the mask beneath it), colour table, colour
// bits and the 1-bit transparency mask; or a PNG file.
std::optional<Picture> decodeIconImage(ByteView image);

}  // namespace onesetup
