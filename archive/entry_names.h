// Turning ZIP entry names into paths under the destination folder.
#pragma once

#include "core/gbk_text.h"

namespace onesetup {

// True for a name that would leave the destination folder once joined to it:
// one that starts with "\" or "/", holds a ":" anywhere (a drive, "C:...",
// in any component, or an NTFS stream), or has a ".."
// component. Components are split at every "\" and "/" byte, so the second
// byte of a double-byte character can only make the test stricter. Windows
// drops trailing dots and spaces from a component, so "... " counts as "..".
bool leavesDestination(const GbkText& entryName);

// The name with every "/" byte replaced by "\" ("/" is never part of a
// double-byte character in code page 936). Nothing else is changed.
GbkText slashesToBackslashes(const GbkText& entryName);

}  // namespace onesetup
