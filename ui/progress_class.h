// The progress bar's window class, shared by the main window and the
// uninstaller's progress window.
#pragma once

namespace onesetup {

// Registers the progress bar's class. comctl32 is no known DLL, so it is
// loaded from the system folder at run time rather than imported, and stays
// loaded: the class lives in it.
void registerProgressClass();

}  // namespace onesetup
