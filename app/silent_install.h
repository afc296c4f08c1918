// The installer run from the command line: the switches' help and refusals,
// and the unattended install (/S) with its exit codes. An unattended install
// runs the same engine and steps as the window, with a host that shows
// nothing: its status lines go to the log file (/LOG=) if any.
#pragma once

#include "core/install_switches.h"

namespace onesetup {

// /?, a refused command line or /DIR= without /S: a message box with the
// switches (naming what was refused). The exit code: 0 for /?, else 2.
int showSwitchHelp(const InstallSwitches& switches);

// The unattended install; returns its exit code (SilentExit). Shows nothing,
// whatever happens.
int runSilentInstall(const InstallSwitches& switches);

}  // namespace onesetup
