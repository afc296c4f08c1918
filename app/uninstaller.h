// uninst.exe: the stub's image with the uninstaller's block instead of a
// package (core/package.h), left in the install folder by an install whose
// package has the uninstall section.
//
// It cannot delete its own file while it runs, so it works in three steps:
//   uninst.exe [/S]           copies itself to the temporary folder, runs the
//                             copy with /D=<its folder>, waits, and ends with
//                             the copy's exit code;
//   copy [/S] /D=<folder>     asks, removes what the list says, shows the end;
//   copy /_CLEANUP /D=<folder>  started last, without waiting: once uninst.exe
//                             has ended, deletes it and the folder when empty,
//                             and has its own file deleted at the next restart.
// Copying and starting a program work alike on Windows and under Wine; a
// deletion scheduled for the restart alone would leave uninst.exe in place
// for a user who cannot write that schedule (it needs administrator rights).
#pragma once

#include <string_view>

namespace onesetup {

// The exit codes of the uninstaller.
enum class UninstallExit : int {
    Removed = 0,
    ListUnusable = 1,   // the list is missing or damaged: nothing was deleted
    Cancelled = 2,      // the confirmation was declined
    PartlyRemoved = 3,  // some files could not be deleted (in use)
    BadCommandLine = 4,
    EntryLeft = 5,  // removed, but the Programs-list entry leads to another install's uninstaller and stays
};

// The running program is an uninstaller.
bool runsAsUninstaller();
// arguments: the command line after the program's name.
int runUninstaller(std::wstring_view arguments);

}  // namespace onesetup
