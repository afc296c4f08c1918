// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex: the hash
// winget's manifest and inspect give for a Setup.exe.
#pragma once

#include <string>

#include "core/byte_set.h"

namespace onesetup {

std::string sha256Hex(const ByteSet& bytes);

}  // namespace onesetup
