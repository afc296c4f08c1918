// MD5 (RFC 1321) as 32 lowercase hexadecimal digits.
#pragma once

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

GbkText md5Hex(const ByteSet& bytes);

}  // namespace onesetup
