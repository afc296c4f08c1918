// The optional uninstall section of a package: what the uninstall entry in
// Windows' list of installed programs shows. A package without it installs
// no uninstaller and writes no entry. Stored as GBK lines "key=value" joined
// with CR LF; a line without "=" or with an unknown key is skipped, so a later
// packer may add keys that this installer then ignores.
#pragma once

#include <optional>

#include "core/gbk_text.h"

namespace onesetup {

// Where the entries of Windows' list of installed programs live, below HKLM
// or HKCU (in the 64-bit view); an entry's key is named after the software.
extern const char* const uninstallEntryKeys;  // "SOFTWARE\...\Uninstall\", with its backslash

struct UninstallInfo {
    GbkText displayName;  // never empty in a stored section: the packer puts the software name there
    GbkText version;
    GbkText publisher;
    GbkText url;
};

// The section's text; the display name is always written, so a present
// section is never empty.
GbkText formatUninstallInfo(const UninstallInfo& info);
// Nothing for an empty (absent) section.
std::optional<UninstallInfo> parseUninstallInfo(const GbkText& section);

}  // namespace onesetup
