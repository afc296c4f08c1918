// The running executable's own path, as the system reports it.
#pragma once

#include "core/gbk_text.h"

#include <optional>

namespace onesetup {

// The full path in GBK, or nothing when the system cannot report it or a
// character of it has no GBK form (a folder named with such characters).
std::optional<GbkText> executablePath();

// The file name (after the last separator, extension included), or the empty
// text when the path is unknown.
GbkText executableName();

// The folder with its trailing separator, or nothing as for executablePath().
std::optional<GbkText> executableFolder();

}  // namespace onesetup
