// Icon and cursor files: the directory of images and the rule that picks the
// image for the large (32-pixel) and the small (16-pixel) window icon. The
// window icon and the cover canvas both pick with it. Portable code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_set.h"

namespace onesetup {

struct IconEntry {
    std::uint8_t width = 0;  // 0 stands for 256
    std::uint8_t height = 0;
    std::uint8_t colourCount = 0;  // 0 for 256 colours or more
    std::uint32_t imageSize = 0;
    std::uint32_t imageOffset = 0;
};

struct IconDirectory {
    std::uint16_t type = 0;          // 1 icon, 2 cursor
    std::vector<IconEntry> entries;  // at least one
};

constexpr int largeIconPixels = 32;
constexpr int smallIconPixels = 16;

// The header (reserved 0, type 1 or 2, at least one entry) and every 16-byte
// entry; nothing when the bytes are not an icon file.
std::optional<IconDirectory> readIconDirectory(const ByteSet& file);

// The index of the first entry `pixels` wide with a colour count of at least
// 16; the last entry when none is.
std::size_t chooseIconEntry(const IconDirectory& directory, int pixels);

// The entry's image bytes; empty when they do not lie inside the file.
ByteSet iconEntryImage(const ByteSet& file, const IconEntry& entry);

// The size an image is made into an icon with: the width stated in its bitmap
// header and half the height stated there (the stored height covers the image
// and its mask), or the size in a PNG image's header. Nothing for a damaged image.
struct IconImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
std::optional<IconImageSize> iconImageSize(const ByteSet& image);

}  // namespace onesetup
