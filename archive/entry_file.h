// Writing one unpacked file, whatever the archive: the target created (or
// replaced), its data copied in by the archive's reader, then its times and
// attributes set through the still open file. The ZIP reader and the solid
// archive's walk both write their files through this one function.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/zip_reader.h"
#include "core/gbk_text.h"

namespace onesetup {

// Copies the entry's data into the open file; false when any of it could not
// be read, did not come out as archived, or could not be written.
using EntryDataCopy = std::function<bool(HANDLE file)>;

// As writeEntry (archive/zip_reader.h) describes: the folders of a relative
// target are made under baseFolder first (none when it is empty); times only
// after a clean copy.
ReaderResult writeEntryFile(const ArchiveEntry& entry, const GbkText& baseFolder, const GbkText& targetPath,
                            std::optional<std::uint32_t> attributesAfterCopy, ExistingTarget existing,
                            const EntryDataCopy& copyData);

// The folder of a relative name is made below the current directory: it, as
// writeEntryFile takes it (empty when the current directory has no GBK form).
GbkText currentFolder();

}  // namespace onesetup
