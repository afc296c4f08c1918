// Window icons made from icon-file bytes, and the executable's own icon when
// none can be made.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/window_icon.h"
#include "pictures/tests/test_pictures.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

SIZE iconSize(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return SIZE{0, 0};
    BITMAP bitmap{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return SIZE{bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

ByteSet bytes(const std::string& s) { return ByteSet::copyOf(s); }

}  // namespace

TEST(WindowIcons, LargeAndSmallFromTheChosenEntries) {
    struct Case {
        const char* what;
        std::vector<TestIconImage> images;
        LONG largeWidth, smallWidth;  // widths of the icons made
    };
    const Case cases[] = {
        {"16 and 32 pixels of 16 colours", {{48, 48, 16}, {32, 32, 16}, {16, 16, 16}}, 32, 16},
        {"one 48-pixel entry makes both", {{48, 48, 16}}, 48, 48},
        {"256-colour entries store 0 colours: the last one makes both",
         {{16, 16, 0}, {32, 32, 0}, {24, 24, 0}},
         24,
         24},
    };
    for (const Case& c : cases) {
        WindowIcons icons = makeWindowIcons(bytes(iconFile(c.images)));
        ASSERT_TRUE(icons.largeIcon) << c.what;
        ASSERT_TRUE(icons.smallIcon) << c.what;
        EXPECT_EQ(iconSize(icons.largeIcon.get()).cx, c.largeWidth) << c.what;
        EXPECT_EQ(iconSize(icons.smallIcon.get()).cx, c.smallWidth) << c.what;
        EXPECT_EQ(iconSize(icons.smallIcon.get()).cy, c.smallWidth) << c.what;
    }
}

TEST(WindowIcons, NoneFromBytesThatAreNoIcon) {
    EXPECT_FALSE(makeWindowIcons(ByteSet()).largeIcon);
    EXPECT_FALSE(makeWindowIcons(bytes("not an icon at all")).smallIcon);

    // The image offset of the only entry points past the end.
    std::string damaged = iconFile({{32, 32, 16}});
    damaged[18] = '\x7F';
    WindowIcons icons = makeWindowIcons(bytes(damaged));
    EXPECT_FALSE(icons.largeIcon);
    EXPECT_FALSE(icons.smallIcon);
}

TEST(WindowIcons, OnlyTheSizeThatCanBeMade) {
    // The 16-pixel entry's image is damaged (its header size is 0); the 32-pixel one is sound.
    std::string file = iconFile({{32, 32, 16}, {16, 16, 16}});
    const std::size_t secondImage =
        static_cast<unsigned char>(file[6 + 16 + 12]) | static_cast<unsigned char>(file[6 + 16 + 13]) << 8;
    file[secondImage] = 0;
    WindowIcons icons = makeWindowIcons(bytes(file));
    EXPECT_TRUE(icons.largeIcon);
    EXPECT_FALSE(icons.smallIcon);
}
