// The installer run from the command line: the switches' help and refusals,
// and the unattended install (/S) with its exit codes. An unattended install
// runs the same engine and steps as the window, with a host that shows
// nothing: its status lines go to the log file (/LOG=) if any.
#pragma once

#include "core/install_switches.h"

namespace onesetup {

// /? or an unknown switch without /S: a message box with the switches (naming
// the unknown one). The exit code: 0 for /?, 2 for an unknown switch.
int showSwitchHelp(const InstallSwitches& switches);

// The unattended install; returns its exit code (SilentExit). Shows nothing,
// whatever happens.
int runSilentInstall(const InstallSwitches& switches);

}  // namespace onesetup
