// The folder proposed in the path box, and the registry layer it needs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

GbkText resolveDefaultTargetFolder();
std::int32_t pathExists(const GbkText& path);

}  // namespace onesetup
