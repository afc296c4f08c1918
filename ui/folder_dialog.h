// The shell's folder-selection dialog.
#pragma once

#include "core/gbk_text.h"

namespace onesetup {

// Shows the dialog modally over the active window, its tree starting at the
// desktop, with an edit field and `title` above the tree; files are listed too
// when filesToo is set. Returns the chosen item's file-system path as the shell
// gives it (a drive root keeps its backslash), or the empty text for Cancel or
// an item without a path.
GbkText browseForFolder(const GbkText& title, bool filesToo);

}  // namespace onesetup
