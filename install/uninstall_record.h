// What an install leaves behind for its uninstaller, for a package with the
// uninstall section: uninst.exe (the stub's own image with the uninstaller's
// block instead of the package), the list of what the install made
// (core/uninstall_list.h) beside it, and the entry in Windows' list of
// installed programs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_set.h"

#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "install/install_host.h"
#include "install/install_target.h"
#include "install/shortcut_launch.h"

namespace onesetup {

extern const char* const uninstallerFileName;    // uninst.exe
extern const char* const uninstallListFileName;  // uninst.lst

// targetFolder + softwareName + "\": where the uninstaller and its list go,
// and the only folder the uninstaller ever deletes from.
GbkText installFolderOf(const GbkText& targetFolder, const GbkText& softwareName);

// The archive's targets below targetFolder, noted before unpacking: the
// folders that do not exist yet (outermost first) and the files, each as made
// by the install or as already there (kept). Entries the extraction refuses
// are left out.
struct InstalledItems {
    std::vector<GbkText> folders;
    std::vector<GbkText> files;
    std::vector<GbkText> kept;
};
InstalledItems noteArchiveTargets(const GbkText& archivePath, const InstallTarget& target);

// The bytes the uninstaller and its list take on disk for an install of the
// package's archive into target (the certificate table too, when the
// package carries one), for the free-space check.
std::uint64_t uninstallerBytes(const InstallSettings& settings, const InstallTarget& target);

// Writes the uninstaller, its list (merged with the list of an earlier
// install into the same folder) and the entry, whose EstimatedSize is the
// installed files and the uninstaller as they are on disk then. The
// installed files stay whatever happens.
// NotWritten: the uninstaller or its list could not be written (nothing of
// them is left, nor an entry), or the entry could not be written (the
// uninstaller stays: it can still remove the files); the log names the path
// and Windows' error. WindowClosed: the window was closed during a log line.
// The list notes the shortcut at `shortcut`; with allUsersForMachineEntry,
// an entry written below HKLM moves a current user's shortcut to the
// all-users desktop (a machine-wide install), and `shortcut` says so
// afterwards.
enum class UninstallerOutcome { Written, NotWritten, WindowClosed };
UninstallerOutcome leaveUninstaller(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                    const InstalledItems& items, ShortcutPlace& shortcut,
                                    bool allUsersForMachineEntry = false);

}  // namespace onesetup
