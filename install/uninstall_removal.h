// What the uninstaller removes, by its list (core/uninstall_list.h): the
// files and folders the install made inside its folder, the shortcut and the
// entry. Nothing outside the install folder is ever deleted, whatever the
// list says; a file that was there before the install stays, and so does a
// folder that is not empty afterwards (the user's own files in it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/gbk_text.h"
#include "core/uninstall_list.h"

namespace onesetup {

// The list beside the uninstaller in installFolder (with its trailing
// backslash): nothing when it is missing, damaged, or made for another folder.
std::optional<UninstallList> readUninstallList(const GbkText& installFolder);

// The install folder is what its path says: no link, and its final path is
// the text itself. Where it is not, the uninstaller deletes nothing.
bool installFolderIsExact(const GbkText& installFolder);

// Why a listed item is still there after the removal.
enum class LeftReason {
    InUse,          // a file in use, or one the system would not delete
    Link,           // a link (or a path leading out through one) stands where the list names the item
    OutsideFolder,  // the list names a path outside the install folder: never deleted
};

struct LeftItem {
    GbkText path;
    LeftReason reason;
};

struct RemovalResult {
    // The listed files and folders left, each with its reason, in the list's
    // order. A folder that still holds something (the user's own files) is
    // not among them: it is meant to stay.
    std::vector<LeftItem> left;
    bool entryRemoved = false;
    bool folderRefused = false;  // the install folder was not exactly itself: nothing was deleted
};

// The reason as the log and the window give it.
const char* leftReasonText(LeftReason reason);

// Ends the listed processes (never ownProcessId), deletes the files, then the
// folders deepest first (each only when empty), the desktop shortcut (only a
// ".lnk" directly on the current user's desktop), the entry (only when it
// still points at this folder's uninstaller) and the list. When a listed item
// inside the folder is left (in use, or a link), the entry stays and the list
// is written anew with what is left, so the uninstaller can be run again.
// onProgress gets a line and the percentage done.
using RemovalProgress = std::function<void(const GbkText& line, std::int32_t percent)>;
RemovalResult removeInstalledItems(const UninstallList& list, std::uint32_t ownProcessId,
                                   const RemovalProgress& onProgress);

}  // namespace onesetup
