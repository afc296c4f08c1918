#include "ui/window_icon.h"

namespace onesetup {
namespace {

constexpr DWORD iconFormatVersion = 0x00030000;  // what CreateIconFromResourceEx expects

int entryWidth(const IconEntry& entry) { return entry.width == 0 ? 256 : entry.width; }

// More colours is better; a count of 0 stands for 256 or more.
int colourRank(const IconEntry& entry) { return entry.colourCount == 0 ? 256 * 256 : entry.colourCount; }

// The image that looks best at `pixels`: that width exactly (the most
// colours among them), else the nearest wider one (shrinking keeps detail),
// else the widest.
std::size_t bestIconEntry(const IconDirectory& directory, int pixels) {
    std::size_t best = 0;
    auto better = [pixels](const IconEntry& a, const IconEntry& b) {
        const int wa = entryWidth(a), wb = entryWidth(b);
        if ((wa == pixels) != (wb == pixels)) return wa == pixels;
        if (wa == pixels) return colourRank(a) > colourRank(b);
        if ((wa > pixels) != (wb > pixels)) return wa > pixels;
        return wa > pixels ? wa < wb : wa > wb;
    };
    for (std::size_t i = 1; i < directory.entries.size(); ++i) {
        if (better(directory.entries[i], directory.entries[best])) best = i;
    }
    return best;
}

IconHandle makeIcon(const ByteSet& file, const IconDirectory& directory, int pixels, int classicPixels) {
    const bool classic = pixels == classicPixels;
    const IconEntry& entry =
        directory.entries[classic ? chooseIconEntry(directory, pixels) : bestIconEntry(directory, pixels)];
    const ByteSet image = iconEntryImage(file, entry);
    const std::optional<IconImageSize> size = iconImageSize(image);
    if (!size) return IconHandle();
    // The call only reads the image; its parameter is not const for old reasons.
    auto* bits = const_cast<BYTE*>(image.data());
    return IconHandle(CreateIconFromResourceEx(bits, static_cast<DWORD>(image.size()), TRUE, iconFormatVersion,
                                               classic ? size->width : pixels, classic ? size->height : pixels,
                                               LR_DEFAULTCOLOR));
}

}  // namespace

WindowIcons makeWindowIcons(const ByteSet& iconFile, WindowIconSizes sizes) {
    WindowIcons icons;
    const std::optional<IconDirectory> directory = readIconDirectory(iconFile);
    if (!directory) return icons;
    icons.largeIcon = makeIcon(iconFile, *directory, sizes.largePixels, largeIconPixels);
    icons.smallIcon = makeIcon(iconFile, *directory, sizes.smallPixels, smallIconPixels);
    return icons;
}

}  // namespace onesetup
