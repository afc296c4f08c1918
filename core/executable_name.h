// The file name (after the last backslash, extension included) of the running
// executable, as the system reports its full path.
#pragma once

#include "core/gbk_text.h"

namespace onesetup {

GbkText executableName();

}  // namespace onesetup
