// Start-up, the window-created sequence and the two ways the program ends.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/install_switches.h"

namespace onesetup {

// The start routine: current directory, OLE, exit cleanup, window, message
// loop. Of the switches, the window takes /D= (the path box's folder) and
// /NORUN (the program is not started).
int startInstaller(HINSTANCE instance, const InstallSwitches& switches);

// The MainWindow's created event.
void onMainWindowCreated();

// Runs the exit cleanup, destroys the windows, uninitialises OLE and ends the
// process with exitCode. Never returns.
[[noreturn]] void exitProgram(std::uint32_t exitCode);

// The exit cleanup; runs once whichever way the program ends.
void releaseInstallerState();

}  // namespace onesetup
