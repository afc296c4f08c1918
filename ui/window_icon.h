// The window icons made from the bytes of an icon file (the softwareIcon
// setting): a large one for the taskbar and task switcher, a small one for
// the title bar, each at the size the window's display scale asks for.
#pragma once

#include <windows.h>

#include "core/byte_set.h"
#include "core/handles.h"
#include "pictures/icon_file.h"

namespace onesetup {

// Not named "small": the Windows SDK's rpcndr.h (pulled in by ole2.h and
// shlobj.h) defines that word as a macro.
struct WindowIcons {
    IconHandle largeIcon;
    IconHandle smallIcon;
};

// The sizes the system asks for (SM_CXICON, SM_CXSMICON at the window's DPI).
struct WindowIconSizes {
    int largePixels = largeIconPixels;
    int smallPixels = smallIconPixels;
};

// Each icon from the icon file's image for its size. At the classic sizes
// (32 and 16 pixels, 100 %) the entry the choice rule picks (icon_file.h),
// made at the size its own image states. At any other size the best image
// for it: an entry of that width with the most colours, else the smallest
// wider one, else the widest, made at that size. Either icon may be missing:
// empty bytes, not an icon file, or a damaged image.
WindowIcons makeWindowIcons(const ByteSet& iconFile, WindowIconSizes sizes = WindowIconSizes{});

}  // namespace onesetup
