// The folder proposed in the path box, and the registry layer it needs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "install/install_target.h"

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

// Where an install given no folder goes when the software is installed
// already: into the software's folder that its entry records (with a trailing
// backslash), as the archive's one top-level folder, while that folder holds
// the list an install of ours left there. Nothing for an archive with no
// single top-level folder, or a folder without that list.
std::optional<InstallTarget> recordedTarget(const InstallSettings& settings, const GbkText& recordedFolder);

// The window's side of the same: the path box shows the folder the recorded
// one lies in when it is named after the software (it was installed below
// that folder), else the recorded folder itself (it was installed into it, as
// /DIR= does), with a trailing backslash.
GbkText pathBoxFolderFor(const GbkText& recordedFolder, const GbkText& softwareName);
// What the window installs to for the path box's folder (with a trailing
// backslash): into the recorded folder when the box names that folder and it
// is not named after the software; below the box's folder otherwise.
InstallTarget windowTargetFor(const GbkText& boxFolder, const InstallSettings& settings,
                              const std::optional<GbkText>& recordedFolder);

// The folder an uninstall command points into, with a trailing backslash: the
// part of the program's path before the first "\<softwareName>"
// (case-sensitive). A command that starts with a quote has its program's path
// inside the quotes ("C:\A B\Name\uninst.exe" /S).
GbkText folderOfUninstallCommand(const GbkText& command, const GbkText& softwareName);

// The registry key of the uninstall entry, below HKLM or HKCU, with a trailing backslash.
GbkText uninstallKeyPath(const GbkText& softwareName);

}  // namespace onesetup
