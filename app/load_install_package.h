// Reading the package carried in the installer's own executable.
#pragma once

namespace onesetup {

// Maps the executable read-only, finds the package block at its PE overlay,
// checks it and fills the settings of the installer state. A damaged package
// is reported in a task-modal message box, then the program ends with exit
// code 0: the function returns only for a sound package.
void loadInstallPackage();

}  // namespace onesetup
