// A ready archive written again with other names: the entries' data,
// times, attributes and extra fields exactly as they were, each name
// replaced (UTF-8 names by their GBK form, the UTF-8 flag cleared), in the
// order of the central directory, which is the order the installer walks.
#pragma once

#include <vector>

#include "core/byte_set.h"
#include "packer/payload/entry_rules.h"
#include "packer/host/file_io.h"

namespace onesetup {

// `names` hold one name per entry of the central directory, in its order.
// Throws PackerError when the archive's records cannot be followed (the
// checks before writing refuse such an archive first).
void writeRenamedArchive(const ByteSet& archive, const std::vector<NamedEntry>& names, ByteSink& out);

}  // namespace onesetup
