// Reading the package carried in the installer's own executable.
#pragma once

#include "core/package.h"

namespace onesetup {

// Maps the executable read-only, finds the package block at its PE overlay and
// reads it. The settings of a sound package are views of the mapping, which
// lives as long as they do. A missing or broken block reads as damaged.
PackageReading readOwnPackage();

// Maps the executable read-only, finds the package block at its PE overlay,
// checks it and fills the settings of the installer state. A damaged package
// is reported in a task-modal message box, then the program ends with exit
// code 0: the function returns only for a sound package.
void loadInstallPackage();

}  // namespace onesetup
