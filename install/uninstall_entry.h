// The software's entry in Windows' list of installed programs: written below
// HKLM when the process may, else below HKCU, always in the 64-bit view where
// the proposed folder is read (install/default_folder.h). Values are written
// in UTF-16, so they read right whatever the system's code page.
#pragma once

#include <cstdint>
#include <optional>

#include "core/gbk_text.h"

namespace onesetup {

struct UninstallEntryValues {
    GbkText displayName;
    GbkText displayVersion;  // empty values are not written
    GbkText publisher;
    GbkText urlInfoAbout;
    GbkText displayIcon;
    GbkText installLocation;
    GbkText uninstaller;  // the uninstaller's path: UninstallString quotes it, QuietUninstallString adds /S
    std::uint32_t estimatedSizeKiB = 0;
};

enum class EntryRoot { LocalMachine, CurrentUser };

// Where the entry was written, or nothing when neither root took it
// (GetLastError() then tells the last root's reason).
std::optional<EntryRoot> writeUninstallEntry(const GbkText& softwareName, const UninstallEntryValues& values);
// True when the entry is gone afterwards.
bool deleteUninstallEntry(const GbkText& softwareName, EntryRoot root);

// What the entry of an earlier install records (below HKLM, else HKCU): the
// software's folder (InstallLocation, or the folder of the uninstaller that
// UninstallString names), with a trailing backslash, and DisplayVersion
// (empty when not written). Nothing when there is no entry, or its folder
// has characters GBK cannot hold.
struct RecordedInstall {
    GbkText folder;
    GbkText version;
};
std::optional<RecordedInstall> readUninstallEntry(const GbkText& softwareName);

}  // namespace onesetup
