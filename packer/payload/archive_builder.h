// Packs the payload folder into a ZIP archive, on all cores at once. A file up
// to CompressionOptions::wholeFileLimit is read whole and deflated by
// libdeflate (libdeflate has no streaming interface, and is much faster than
// zlib at the same ratio); a larger file is deflated by zlib in chunks into a
// temporary file, so memory stays bounded whatever the sizes. Entries are
// written in their order as soon as they are ready; a file that deflate does
// not shrink is stored. The same files give the same bytes, whatever the
// number of cores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/host/file_io.h"
#include "packer/payload/payload_folder.h"
#include "packer/host/progress.h"
#include "packer/payload/zip_writer.h"

namespace onesetup {

struct CompressionOptions {
    // deflate level 1 to 9; 0 stores every file. 6, as zlib and zip choose:
    // level 9 takes about 3.4 times as long for 0.6 % less.
    int level = 6;
    unsigned threads = 0;  // 0: one per core
    // Files up to this size are deflated whole in memory, larger ones in chunks.
    std::uint64_t wholeFileLimit = 64ull << 20;
};

struct ArchiveSummary {
    std::size_t entries = 0;
    std::size_t storedFiles = 0;  // files kept as they are because deflate did not shrink them
    std::uint64_t inputBytes = 0;
    std::uint64_t archiveBytes = 0;
    std::vector<std::uint64_t> entryOffsets;  // where each entry's local header starts in the archive
};

// Writes the archive of `entries` (in their order) into `out`. Large files'
// compressed data wait in temporary files beside `scratch`. Throws
// PackerError when a file cannot be read or changes while it is packed.
ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, ByteSink& out,
                                  const std::filesystem::path& scratch, const CompressionOptions& options,
                                  Progress& progress);

// The same into a file of its own.
ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, const std::filesystem::path& output,
                                  const CompressionOptions& options, Progress& progress);

}  // namespace onesetup
