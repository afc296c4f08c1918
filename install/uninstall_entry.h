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

// Where the entry was written, or nothing when neither root took it.
std::optional<EntryRoot> writeUninstallEntry(const GbkText& softwareName, const UninstallEntryValues& values);
// True when the entry is gone afterwards.
bool deleteUninstallEntry(const GbkText& softwareName, EntryRoot root);

}  // namespace onesetup
