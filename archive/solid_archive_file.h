// The installer's side of solid archives: the archive file read through
// Windows a chunk at a time, and its entries as the extraction walk, the
// uninstall list and the link report see them (GBK names, as a ZIP's).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "archive/solid_archive.h"
#include "archive/zip_reader.h"
#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

// The file's first bytes are the 7z signature.
bool isSolidArchiveFile(const GbkText& path);

class SolidArchiveFile {
public:
    // Opens the file for reading (others may read it too) and reads the header.
    explicit SolidArchiveFile(const GbkText& path);
    SolidArchive* archive() { return archive_.get(); }  // null when the file cannot be opened

private:
    WinHandle file_;
    std::unique_ptr<SolidArchive> archive_;
};

// The entry's name as a ZIP would hold it, in GBK through the system's
// conversion; nothing when it has no GBK form.
std::optional<GbkText> gbkNameOf(const SolidEntry& entry);

// Each entry with its name in GBK and its times; nothing when a name has no
// GBK form (no ZIP name can be one, so neither can a solid archive's).
std::optional<std::vector<ArchiveEntry>> solidEntries(const SolidArchive& archive);

// The entries of the archive file, whichever its kind: a ZIP's up to the
// first record that cannot be read, a solid archive's all or none.
std::vector<ArchiveEntry> archiveFileEntries(const GbkText& path);

}  // namespace onesetup
