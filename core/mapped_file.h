// A file mapped read-only into memory, as a ByteSet that shares the mapping:
// sections taken from it are views, and the mapping lives as long as any of
// them does.
#pragma once

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

// The whole file, or the empty ByteSet when it cannot be opened or mapped.
ByteSet mapFileReadOnly(const GbkText& path);

}  // namespace onesetup
