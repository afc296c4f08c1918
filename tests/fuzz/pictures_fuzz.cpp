// Cover pictures: BMP, JPEG, PNG, icon and cursor files, GIF, PCX.
#include "pictures/picture.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const std::optional<Picture> picture = decodePicture(ByteSet::copyOf(data, size));
    if (picture) {
        fuzz::require(pictureSizeAllowed(picture->width, picture->height), "a decoded picture keeps the size limits");
        fuzz::require(picture->pixels.size() == static_cast<std::size_t>(picture->width) * picture->height,
                      "a decoded picture has a pixel for every place");
        // Blending is linear in the pixels; on the largest pictures it would
        // only slow the search down.
        if (picture->pixels.size() <= (1u << 20)) composeOver(*picture, 0x00FFFFFF);
    }
    return 0;
}
