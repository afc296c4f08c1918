// The window icon: an icon file's directory, the entry chosen for each size,
// that entry's image and its size.
#include "pictures/icon_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const ByteSet file = ByteSet::copyOf(data, size);
    const std::optional<IconDirectory> directory = readIconDirectory(file);
    if (!directory) return 0;
    for (int pixels : {16, 32, 48}) {
        const std::size_t chosen = chooseIconEntry(*directory, pixels);
        if (chosen >= directory->entries.size()) continue;
        const ByteSet image = iconEntryImage(file, directory->entries[chosen]);
        iconImageSize(image);
    }
    return 0;
}
