// A small ZIP writer for the packer: local headers, data, central directory
// and end record, nothing more. Names are written as given (GBK bytes, "/"
// between folders, no UTF-8 flag). Each entry carries its DOS attributes, a
// Unix mode made from them, the MS-DOS time and a "UT" block with the exact
// modification time. No ZIP64: the installer reads 32-bit archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/host/file_io.h"

namespace onesetup {

constexpr std::uint16_t zipStored = 0;
constexpr std::uint16_t zipDeflated = 8;

struct ZipEntryRecord {
    std::string name;  // GBK bytes; a folder ends with "/"
    bool folder = false;
    std::uint16_t method = zipStored;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;       // seconds since 1970-01-01 UTC
    std::uint32_t dosAttributes = 0;  // read-only 0x01, hidden 0x02, system 0x04, folder 0x10
};

// The 32-bit external attributes: DOS bits below, a Unix mode above
// (040755 for folders, 0100644 for files, 0100444 for read-only files).
std::uint32_t externalAttributes(const ZipEntryRecord& entry);

// Writes an archive into out, whose offset() counts from the archive's first byte.
class ZipWriter {
public:
    explicit ZipWriter(ByteSink& out) : out_(out) {}

    // Writes the entry's local header; its compressedSize bytes of data must follow.
    void beginEntry(const ZipEntryRecord& entry);
    void writeData(const void* data, std::size_t size) { out_.write(data, size); }
    // Writes the central directory and the end record. Throws PackerError when
    // the archive does not fit the 32-bit format.
    void finish();
    // Where each entry's local header starts, in the order of beginEntry.
    const std::vector<std::uint64_t>& entryOffsets() const { return offsets_; }

private:
    ByteSink& out_;
    std::vector<ZipEntryRecord> entries_;
    std::vector<std::uint64_t> offsets_;  // of each entry's local header
};

}  // namespace onesetup
