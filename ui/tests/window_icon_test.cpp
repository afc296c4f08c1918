// Window icons made from icon-file bytes, and the executable's own icon when
// none can be made.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/window_icon.h"
#include "pictures/tests/test_pictures.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

// Returns the icon's size in pixels, or 0 by 0 when GetIconInfo fails; GetIconInfo makes new
// bitmaps that the caller owns, so both are deleted here.
SIZE iconSize(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return SIZE{0, 0};
    BITMAP bitmap{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    // A monochrome icon has no colour bitmap, and its mask holds the AND and XOR masks one above
    // the other, so its height is twice the icon's.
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
    // The header is 6 bytes and each entry 16, with the image offset at byte 12 of the entry, so
    // byte 18 is the low byte of the only entry's offset.
    damaged[18] = '\x7F';
    WindowIcons icons = makeWindowIcons(bytes(damaged));
    EXPECT_FALSE(icons.largeIcon);
    EXPECT_FALSE(icons.smallIcon);
}

TEST(WindowIcons, OnlyTheSizeThatCanBeMade) {
    // The 16-pixel entry's image is damaged (its header size is 0); the 32-pixel one is sound.
    std::string file = iconFile({{32, 32, 16}, {16, 16, 16}});
    // Low two bytes, little-endian, of the second entry's image offset (byte 12 of that entry);
    // this reading assumes the offset is below 65536.
    const std::size_t secondImage =
        static_cast<unsigned char>(file[6 + 16 + 12]) | static_cast<unsigned char>(file[6 + 16 + 13]) << 8;
    // The image starts with its header size, so zeroing the low byte of the 40 there leaves 0.
    file[secondImage] = 0;
    WindowIcons icons = makeWindowIcons(bytes(file));
    EXPECT_TRUE(icons.largeIcon);
    EXPECT_FALSE(icons.smallIcon);
}

// The executable's own icon (DEFAULT_ICON, ui/resources/make_default_icon.py)
// at each of its sizes, drawn on magenta: the box's colour, the white arrow,
// and the corners and bottom edge it leaves clear.
TEST(WindowIcons, TheExecutablesOwnIconDrawsAtEachSize) {
    // Magenta shows wherever the icon leaves the backdrop clear, since no colour it draws is
    // magenta.
    constexpr COLORREF backdrop = RGB(255, 0, 255);
    // At 16 pixels the box is expected to read one step lower in green and blue than at the larger
    // sizes.
    const COLORREF box = RGB(32, 130, 206), smallBox = RGB(32, 129, 205), white = RGB(255, 255, 255);
    struct Point {
        int x, y;
        COLORREF colour;
    };
    struct Case {
        int side;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {16, {{0, 0, backdrop}, {8, 4, white}, {2, 8, smallBox}, {8, 15, backdrop}}},
        {32, {{0, 0, backdrop}, {16, 8, white}, {5, 16, box}, {16, 31, backdrop}}},
        {48, {{0, 0, backdrop}, {24, 12, white}, {8, 24, box}, {24, 47, backdrop}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), L"DEFAULT_ICON", IMAGE_ICON, c.side, c.side, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(iconSize(icon).cx, c.side);

        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = c.side;
        info.bmiHeader.biHeight = -c.side;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        // With 32 bits a pixel and no row padding, pixel (x, y) is element y * side + x.
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        // A DIB section gives a direct pointer to its pixels, so the drawn colours can be read
        // without GetPixel.
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        const HBRUSH fill = CreateSolidBrush(backdrop);
        const RECT all{0, 0, c.side, c.side};
        FillRect(dc, &all, fill);
        // DI_NORMAL applies the mask and then the image, so transparent pixels keep the backdrop.
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, c.side, c.side, 0, nullptr, DI_NORMAL));
        // GDI may batch drawing calls; the bits are only certain to hold the drawing after the
        // flush.
        GdiFlush();
        for (const Point& p : c.points) {
            const std::uint32_t pixel = static_cast<const std::uint32_t*>(bits)[p.y * c.side + p.x];  // 0x00RRGGBB
            // The DIB keeps blue in the low byte, while a COLORREF keeps red there, so the
            // channels are rebuilt with RGB.
            const COLORREF drawn = RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
            EXPECT_EQ(drawn, p.colour) << "at " << p.x << ", " << p.y;
        }
        // The bitmap is selected out before it is deleted, because a bitmap still selected into a
        // DC cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(fill);
        DeleteObject(bitmap);
        DeleteDC(dc);
        DestroyIcon(icon);
    }
}
