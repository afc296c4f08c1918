// Packs the payload folder into a ZIP archive: files are deflated on all
// cores at once, each into its own buffer, and written in their order as soon
// as they are ready; a file that does not shrink is stored. The same files
// give the same bytes, whatever the number of cores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/payload_folder.h"
#include "packer/progress.h"
#include "packer/zip_writer.h"

namespace onesetup {

struct CompressionOptions {
    int level = 9;         // zlib level; 0 stores every file
    unsigned threads = 0;  // 0: one per core
};

struct ArchiveSummary {
    std::size_t entries = 0;
    std::size_t storedFiles = 0;      // files kept as they are because deflate did not shrink them
    std::uint64_t inputBytes = 0;
    std::uint64_t archiveBytes = 0;
};

// Writes the archive of `entries` (in their order) to `output`. Throws
// PackerError when a file cannot be read or changes while it is packed.
ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, const std::filesystem::path& output,
                                  const CompressionOptions& options, Progress& progress);

}  // namespace onesetup
