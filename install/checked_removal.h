// Deleting what an install made, through the handle that was checked. The
// install folder is often writable by other users, who can swap a file or a
// folder of it for a link (a junction, a symbolic link, a mount point) to a
// place outside it. So every file and folder is opened without following a
// link, its final path (core/final_path.h) must be exactly the path the list
// names, and the delete goes through that same handle: nothing can be swapped
// between the check and the delete. A link is never followed and never
// deleted: the install does not make links.
#pragma once

#include <windows.h>

#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

enum class Removal {
    Deleted,
    Absent,   // nothing there (already gone)
    NotOurs,  // a link, or a path that leads elsewhere, or a file shared with a name outside: left alone
    Left,     // in use, or a folder that is not empty, or not the kind expected: left
};

// Deletes the file at path (never a folder). A read-only file loses that
// attribute only when this is its one name: a hard link shares its
// attributes with a file elsewhere.
Removal removeCheckedFile(const GbkText& path);
// Deletes the folder at path when it is empty.
Removal removeCheckedFolder(const GbkText& path);

// The install folder opened for as long as the handle is held, when its
// final path is exactly folder (with or without its trailing backslash) and
// it is no link; an empty handle otherwise. While it is held nobody can
// rename or delete the folder (no delete sharing).
WinHandle openExactFolder(const GbkText& folder);

}  // namespace onesetup
