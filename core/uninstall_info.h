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

// Two versions compared as version numbers, part by part between the dots
// ("1.10" after "1.9", "2" the same as "2.0"), each part by its leading
// digits ("3-beta" counts as 3): below zero when a comes first, zero when
// they are the same, above zero when a comes later. Nothing when either is
// empty or has a part without leading digits: such versions are not ordered.
std::optional<int> compareVersions(const GbkText& a, const GbkText& b);

}  // namespace onesetup
