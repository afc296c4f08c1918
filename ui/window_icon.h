// The window icons made from the bytes of an icon file (the softwareIcon
// setting): a large one for the taskbar and task switcher, a small one for
// the title bar.
#pragma once

#include <windows.h>

#include "core/byte_set.h"
#include "core/handles.h"

namespace onesetup {

// Not named "small": the Windows SDK's rpcndr.h (pulled in by ole2.h and
// shlobj.h) defines that word as a macro.
struct WindowIcons {
    IconHandle largeIcon;
    IconHandle smallIcon;
};

// Each icon from the entry the choice rule picks (icon_file.h), made at the
// size its own image states. Either may be missing: empty bytes, not an icon
// file, or a damaged image.
WindowIcons makeWindowIcons(const ByteSet& iconFile);

}  // namespace onesetup
