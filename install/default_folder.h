// The folder proposed in the path box, and the registry layer it needs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

// The folder the path box proposes for softwareName: the folder of an earlier
// install of the same name (from its uninstall command in the registry, under
// HKLM or else under HKCU) when it still exists, else C:\Program Files (x86),
// C:\Program Files or C:\.
// An internal error of the registry layer comes instead of a folder, for the
// program to show.
struct DefaultFolder {
    GbkText folder;
    std::optional<GbkText> internalError;
};
DefaultFolder resolveDefaultTargetFolder(const GbkText& softwareName);
std::int32_t pathExists(const GbkText& path);

// The folder an uninstall command points into, with a trailing backslash: the
// part of the program's path before the first "\<softwareName>"
// (case-sensitive). A command that starts with a quote has its program's path
// inside the quotes ("C:\A B\Name\uninst.exe" /S).
GbkText folderOfUninstallCommand(const GbkText& command, const GbkText& softwareName);

// The registry key of the uninstall entry, below HKLM or HKCU, with a trailing backslash.
GbkText uninstallKeyPath(const GbkText& softwareName);

}  // namespace onesetup
