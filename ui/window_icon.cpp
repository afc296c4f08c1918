#include "ui/window_icon.h"

#include "pictures/icon_file.h"

namespace onesetup {
namespace {

constexpr DWORD iconFormatVersion = 0x00030000;  // what CreateIconFromResourceEx expects

IconHandle makeIcon(const ByteSet& file, const IconDirectory& directory, int pixels) {
    const IconEntry& entry = directory.entries[chooseIconEntry(directory, pixels)];
    const ByteSet image = iconEntryImage(file, entry);
    const std::optional<IconImageSize> size = iconImageSize(image);
    if (!size) return IconHandle();
    // The call only reads the image; its parameter is not const for old reasons.
    auto* bits = const_cast<BYTE*>(image.data());
    return IconHandle(CreateIconFromResourceEx(bits, static_cast<DWORD>(image.size()), TRUE, iconFormatVersion,
                                               size->width, size->height, LR_DEFAULTCOLOR));
}

}  // namespace

WindowIcons makeWindowIcons(const ByteSet& iconFile) {
    WindowIcons icons;
    const std::optional<IconDirectory> directory = readIconDirectory(iconFile);
    if (!directory) return icons;
    icons.largeIcon = makeIcon(iconFile, *directory, largeIconPixels);
    icons.smallIcon = makeIcon(iconFile, *directory, smallIconPixels);
    return icons;
}

}  // namespace onesetup
