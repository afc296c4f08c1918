// The entries of an archive held in memory (the package's archive section),
// with the size each unpacks to: what the installer reads before it writes
// anything, to see whether the target's volume has room.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

struct EntrySize {
    GbkText name;  // as stored, "/" separated
    std::uint64_t size = 0;
    bool folder = false;  // a name ending in "/"
};

// Nothing when the central directory cannot be read.
std::optional<std::vector<EntrySize>> archiveEntrySizes(const ByteSet& archive);

}  // namespace onesetup
