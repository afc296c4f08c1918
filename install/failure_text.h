// A failure line an administrator can act on: what failed, the path, and
// Windows' error by its number and in the system's own words.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"

namespace onesetup {

// "<what>：<path>（Windows 错误 5：拒绝访问。）"
GbkText failureLine(const GbkText& what, const GbkText& path, std::uint32_t error);

}  // namespace onesetup
