// What the uninstaller removes, by its list (core/uninstall_list.h): the
// files and folders the install made inside its folder, the shortcut and the
// entry. Nothing outside the install folder is ever deleted, whatever the
// list says; a file that was there before the install stays, and so does a
// folder that is not empty afterwards (the user's own files in it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/gbk_text.h"
#include "core/uninstall_list.h"

namespace onesetup {

// The list beside the uninstaller in installFolder (with its trailing
// backslash): nothing when it is missing, damaged, or made for another folder.
std::optional<UninstallList> readUninstallList(const GbkText& installFolder);

// The install folder is what its path says: no link, and its final path is
// the text itself. Where it is not, the uninstaller deletes nothing.
bool installFolderIsExact(const GbkText& installFolder);

struct RemovalResult {
    std::int32_t filesLeft = 0;  // listed files inside the folder that could not be deleted
    std::int32_t refused = 0;    // listed paths outside the folder, or leading out of it through a link: left alone
    bool entryRemoved = false;
    bool folderRefused = false;  // the install folder was not exactly itself: nothing was deleted
};

// Ends the listed processes (never ownProcessId), deletes the files, then the
// folders deepest first (each only when empty), the desktop shortcut (only a
// ".lnk" directly on the current user's desktop), the entry (only when it
// still points at this folder's uninstaller) and the list. onProgress gets a
// line and the percentage done.
using RemovalProgress = std::function<void(const GbkText& line, std::int32_t percent)>;
RemovalResult removeInstalledItems(const UninstallList& list, std::uint32_t ownProcessId,
                                   const RemovalProgress& onProgress);

}  // namespace onesetup
