// The list an install leaves beside its uninstaller: what the install made,
// so the uninstaller removes exactly that. GBK lines joined with CR LF:
//   onesetup uninstall list 1
//   name=<software name>          the uninstall entry's key
//   display=<display name>        shown when asking for confirmation
//   folder=<install folder>\      nothing outside it is ever deleted
//   root=HKLM | HKCU              where the entry was written
//   shortcut=<link path>          the desktop shortcut, if one was made
//   desktop=all-users             the shortcut is on the desktop all users share
//                                 (a list without the line: the current user's)
//   kill=<kill list>              processes ended before removing
//   dir=<path>                    a folder the install created
//   file=<path>                   a file the install created
//   kept=<path>                   a file that was there before (left alone)
//   check=<MD5 of every byte before this line>
// A list whose check line is missing or wrong is damaged: it deletes nothing.
#pragma once

#include <optional>
#include <vector>

#include "core/gbk_text.h"

namespace onesetup {

struct UninstallList {
    GbkText softwareName;
    GbkText displayName;
    GbkText installFolder;     // with a trailing backslash
    bool currentUser = false;  // the entry is below HKCU, not HKLM
    GbkText shortcut;
    bool allUsersDesktop = false;  // the shortcut is on the all-users desktop
    GbkText killList;
    std::vector<GbkText> folders;  // created folders
    std::vector<GbkText> files;    // created files
    std::vector<GbkText> kept;     // files that existed before the install
};

GbkText formatUninstallList(const UninstallList& list);
// Nothing when the text is not a complete, undamaged list.
std::optional<UninstallList> parseUninstallList(const GbkText& text);

// The list after installing again over an earlier install: a file the
// earlier install created stays created even though it now existed before.
UninstallList mergeUninstallLists(const UninstallList& earlier, UninstallList later);

// path lies strictly inside folder (folder ends with a backslash), compared
// without regard to ASCII case, and holds no ".." step that could leave it.
bool liesInsideFolder(const GbkText& path, const GbkText& folder);

}  // namespace onesetup
