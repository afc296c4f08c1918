// The shell's folder-selection dialog.
#pragma once

#include "core/gbk_text.h"

namespace onesetup {

// What the user chose: the chosen item's file-system path as the shell gives
// it (a drive root keeps its backslash), or the empty text for Cancel or an item
// without a path. outsideGbk is set, and the path empty, when the path has a
// character that GBK cannot hold: such a path is never turned into another one.
struct FolderChoice {
    GbkText path;
    bool outsideGbk = false;
};

// Shows the dialog modally over the active window, its tree starting at the
// desktop, with an edit field and `title` above the tree; files are listed too
// when filesToo is set.
FolderChoice browseForFolder(const GbkText& title, bool filesToo);

}  // namespace onesetup
