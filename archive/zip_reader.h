// The ZIP entry reader and writer: a thin layer over minizip's unzip
// interface that turns an archive into numbered ArchiveEntry records with
// Windows attributes and file times, and writes one entry's data to a file.
#pragma once

#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "archive/zip_metadata.h"
#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

enum ReaderResult : std::int32_t {
    ReaderOk = 0,
    ReaderNoFile = 512,         // archive not openable, name too long, target not creatable
    ReaderWriteFailed = 1024,   // entry data unreadable, undecodable, not as archived, or not written
    ReaderCorrupt = 1792,       // local header, method or central directory unusable
    ReaderReadFailed = 2048,    // seeking in or reading from the archive failed
    ReaderBadArgument = 65536,  // no open reader, or an index outside the entries
};

struct ArchiveEntry {
    std::int32_t index = -1;       // position in the central directory, from 0
    GbkText name;                  // as stored, "/" separated, at most 259 bytes
    std::uint32_t attributes = 0;  // Windows attribute bits (attributesFromExternal)
    FileTime accessTime = 0;
    FileTime creationTime = 0;
    FileTime writeTime = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    bool encrypted = false;  // bit 0 of the flags; no password is ever supplied
};

// The archive library's handle on an open archive; closing it closes the file.
inline void closeUnzip(unzFile archive) { unzClose(archive); }
using UnzipHandle = HandleOwner<unzFile, closeUnzip>;

// One open archive. Default-constructed it is closed ("no reader").
struct ZipReader {
    UnzipHandle archive;
    GbkText baseFolder;           // the current directory at open, ending in "\"
    std::int32_t entryCount = 0;  // entries listed in the central directory
    std::int32_t position = -1;   // the library's current entry; -1 when unknown
    std::int32_t cachedIndex = -1;
    ArchiveEntry cachedEntry;
};

// Opens the archive for reading, others may read it but not write it.
// ReaderNoFile when the file cannot be opened, ReaderCorrupt when its
// end-of-central-directory record is missing or inconsistent.
ReaderResult openArchive(const GbkText& path, ZipReader& reader);

// The record of entry index, its local header checked. The last record read is
// cached; walking indexes upward reads the central directory once.
ReaderResult readEntry(ZipReader& reader, std::int32_t index, ArchiveEntry& entry);

// Creates or replaces targetPath with the entry's data, attributes and times.
// The folders of a relative target are created under baseFolder first; an
// absolute target's folder must exist. The data must decompress to the
// archived size and CRC-32, else ReaderWriteFailed and the partly written
// file stays, without the entry's times. Given attributesAfterCopy, a clean
// copy ends with those attributes instead of the entry's: they are set through
// the still open file together with the times, since opening the file again by
// name to set them costs more than the rest of writing a small file.
// With ExistingTarget::Keep only a new file is made: when none can be made at
// targetPath (something is there, or anything else fails), ReaderNoFile and
// no file is made or changed, so the caller can take the way that looks first.
enum class ExistingTarget { Replace, Keep };
ReaderResult writeEntry(ZipReader& reader, std::int32_t index, const GbkText& targetPath,
                        std::optional<std::uint32_t> attributesAfterCopy = std::nullopt,
                        ExistingTarget existing = ExistingTarget::Replace);
// The attributes a file of the entry is made with: its own, less the folder
// bit (and FILE_ATTRIBUTE_NORMAL only alone).
DWORD creationAttributes(std::uint32_t attributes);

// Writes the entry's data into `file` (open for writing, empty), then its
// times and attributesAfterCopy through that handle, as writeEntry does. The
// file is the caller's: it may have been made relative to a held folder.
ReaderResult writeEntryTo(ZipReader& reader, std::int32_t index, HANDLE file,
                          std::optional<std::uint32_t> attributesAfterCopy = std::nullopt);
// Gives a cleanly written file of the entry its times, and `attributes`
// when given, through the still open handle: every archive kind's files end
// the same way.
void setEntryTimes(HANDLE file, const ArchiveEntry& entry, std::optional<std::uint32_t> attributes);
// Writes all of data into the open file: ERROR_SUCCESS, the write's own
// code, or ERROR_DISK_FULL for a write that took fewer bytes than given.
DWORD writeAllTo(HANDLE file, const std::uint8_t* data, std::size_t size);
// Closes the archive and its file.
ReaderResult closeArchive(ZipReader& reader);

}  // namespace onesetup
