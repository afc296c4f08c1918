// Reading an archive held in memory (a package's archive section or a ready
// archive) and seeing each entry as the installer will: its Windows
// attributes, its write time, whether its local header passes the check the
// installer's reader makes. A ZIP archive is read through minizip's unzip
// interface, a solid 7z archive (it starts with the 7z signature) through the
// installer's own reader (archive/solid_archive.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/solid_archive.h"
#include "archive/zip_memory.h"
#include "archive/zip_signature.h"
#include "core/byte_set.h"

namespace onesetup {

class SolidArchive;

struct ArchiveEntryInfo {
    std::string name;  // GBK bytes as stored
    std::uint32_t externalAttributes = 0;
    std::uint32_t attributes = 0;  // the Windows attributes the installer derives
    bool folder = false;           // the folder bit of attributes: how the installer tells folders
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;  // seconds since 1970 UTC: the MS-DOS time as UTC, or the "UT" time
};

class ArchiveReader {
public:
    explicit ArchiveReader(ByteSet archive);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // False when minizip cannot find or use the central directory, or the
    // solid archive's header cannot be read.
    bool opened() const { return zip_ != nullptr || solid_ != nullptr; }
    // A solid 7z archive rather than a ZIP archive.
    bool solid() const { return solid_ != nullptr; }
    // The filter a solid archive's data run under.
    SolidArchive::Filter solidFilter() const { return solid_ ? solid_->filter() : SolidArchive::Filter::None; }
    std::uint64_t entryCount() const { return count_; }

    // The entries in central-directory order. Nothing at the end, or when the
    // next entry's record or local header cannot be read; problem() tells which.
    std::optional<ArchiveEntryInfo> next();
    // The current entry's data, in chunks, decompressed; false (and a problem)
    // when it cannot be read or its CRC-32 does not match.
    bool readData(const std::function<void(const std::uint8_t*, std::size_t)>& sink);

    const std::string& problem() const { return problem_; }

private:
    std::optional<ArchiveEntryInfo> nextSolid();

    std::unique_ptr<SolidArchive> solid_;
    ZipMemory memory_;  // minizip reads it through this object's address
    void* zip_ = nullptr;
    std::uint64_t count_ = 0;
    std::uint64_t index_ = 0;
    bool started_ = false;
    std::string currentName_;  // UTF-8, for messages about its data
    std::string problem_;
};

struct ArchiveListing {
    bool opened = false;
    bool solid = false;                     // a solid 7z archive (lzma2-solid), else ZIP (deflate)
    SolidArchive::Filter solidFilter = SolidArchive::Filter::None;
    std::vector<ArchiveEntryInfo> entries;  // the entries the installer's walk reaches
    std::uint64_t declaredEntries = 0;      // as many as the central directory holds
    std::string problem;                    // why the walk stops early, if it does
};

ArchiveListing listArchive(const ByteSet& archive);

// The name of the entry whose local header comes last at or before offset,
// for messages about a place in the archive ("" when none is found).
std::string entryNameAt(const ByteSet& archive, std::uint64_t offset);

}  // namespace onesetup
