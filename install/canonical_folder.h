// The one spelling of an install folder that the uninstall list and the
// Programs-list entry hold, and that the uninstaller compares: full (from the
// root of a drive or a share), long (no 8.3 short names), with no "." or ".."
// step and no doubled backslash, ending with one backslash. The same folder
// typed as "C:\T7\..\..\T7b", "C:\T5b\\" or "C:\PROGRA~1\App" gives one text.
#pragma once

#include <optional>

#include "core/gbk_text.h"

namespace onesetup {

// A part of the path ends with a dot or a space. Windows strips those when
// it opens the path, so the files would land in a folder of another name.
bool hasTrailingDotOrSpace(const GbkText& folder);

// The canonical form of folder; nothing when a part ends with a dot or a
// space, when it is a device path ("\\?\", "\\.\"), or when the system's
// form has a character GBK cannot spell.
std::optional<GbkText> canonicalFolder(const GbkText& folder);

}  // namespace onesetup
