// uninst.exe: the stub's image with the uninstaller's block instead of a
// package (core/package.h), left in the install folder by an install whose
// package has the uninstall section.
//
// It cannot delete its own file while it runs, so it works in three steps:
//   uninst.exe [/S] [/LOG=<file>]
//                             sweeps the copies of earlier uninstalls that
//                             have ended, makes a copy of itself with a
//                             random token beside it in a protected folder of
//                             its own (app/uninstaller_copy.h), runs the copy
//                             with /D=<its folder>, waits, and ends with the
//                             copy's exit code;
//   copy [/S] [/LOG=<file>] /D=<folder>
//                             asks, removes what the list says, shows the end;
//   copy /_CLEANUP <token> /D=<folder>
//                             started last, without waiting, only when
//                             everything listed is gone: only when the token
//                             matches the file beside the copy (else exit 4,
//                             nothing touched), once uninst.exe has ended,
//                             deletes it and the folder when empty, then
//                             sweeps the copies, its own included where the
//                             system lets a running program's file go.
// Nothing is scheduled for the next restart: a pending file rename makes
// every deployment tool's reboot check report a restart that is not needed.
// A copy that could not delete itself is swept by the next uninstaller.
#pragma once

#include <string_view>

namespace onesetup {

// The exit codes of the uninstaller.
enum class UninstallExit : int {
    Removed = 0,
    ListUnusable = 1,   // the list is missing or damaged: nothing was deleted
    Cancelled = 2,      // the confirmation was declined
    // Some listed items are still there (a file in use, a link where the list
    // names a file): each is named in the log and the window; the entry, the
    // list of what is left and uninst.exe stay, so it can be run again.
    PartlyRemoved = 3,
    BadCommandLine = 4,
    EntryLeft = 5,  // removed, but the Programs-list entry leads to another install's uninstaller and stays
};

// The running program is an uninstaller.
bool runsAsUninstaller();
// arguments: the command line after the program's name.
int runUninstaller(std::wstring_view arguments);

}  // namespace onesetup
