/*
 * Reads an archive held in memory entry by entry, choosing its path by the first bytes: a 7z
 * signature goes to SolidArchive, anything else to minizip through in-memory file functions.
 * next() advances one entry, and for ZIP it also opens the entry's data, so the local header is
 * checked before the entry is returned; readData() then streams that entry's data to a sink. The
 * first failure is kept in problem_, and next() returns nothing after it, so a walk stops at the
 * first fault. listArchive collects one such walk, and entryNameAt scans backwards for the local
 * header that names a place in the bytes.
 */
#include "packer/payload/archive_reader.h"

#include <cstring>

#include <minizip/unzip.h>

#include "archive/seven_zip_format.h"
#include "archive/solid_archive.h"
#include "archive/zip_metadata.h"
#include "archive/zip_signature.h"
#include "core/little_endian.h"
#include "packer/host/text_encoding.h"
#include "packer/payload/zip_times.h"

namespace onesetup {

namespace {

// Turns a minizip or zlib status into the phrase that follows "cannot be opened:" or "cannot be
// read:"; an unknown code keeps its number so the message still identifies it.
std::string describeUnzipError(int code) {
    switch (code) {
        case UNZ_BADZIPFILE:
            return "its local header does not match the central directory, or its method is neither stored nor deflate";
        case UNZ_CRCERROR: return "its data do not match their CRC-32";
        case Z_DATA_ERROR: return "its compressed data are damaged";
        case UNZ_ERRNO: return "its data cannot be read";
        default: return "minizip reports error " + std::to_string(code);
    }
}

}  // namespace

// When checkPackedData fails, count_ and solid_ are still set, but problem_ is too, so opened() is
// true while next() yields nothing.
ArchiveReader::ArchiveReader(ByteSet archive) {
    if (sevenzip::startsWithSignature(archive.data(), archive.size())) {
        auto solid = std::make_unique<SolidArchive>(archive);
        if (!solid->opened()) {
            problem_ = "it is not a 7z archive the installer can open: " + solid->problem();
            return;
        }
        // The installer checks the packed data before it writes anything.
        if (!solid->checkPackedData()) problem_ = solid->problem();
        count_ = solid->entries().size();
        solid_ = std::move(solid);
        return;
    }
    memory_.bytes = std::move(archive);
    // This object never moves (copying is deleted), so minizip may keep memory_'s address.
    zlib_filefunc64_def functions = zipMemoryFunctions(memory_);
    // Null means minizip found no usable central directory; opened() then stays false and next()
    // returns nothing.
    zip_ = unzOpen2_64("archive", &functions);
    if (zip_ == nullptr) {
        problem_ = "it is not a ZIP archive the installer can open (no usable central directory)";
        return;
    }
    unz_global_info64 info;
    // If the global info cannot be read, count_ stays 0 and the walk ends at once with no problem
    // recorded.
    if (unzGetGlobalInfo64(zip_, &info) == UNZ_OK) count_ = info.number_entry;
}

ArchiveReader::~ArchiveReader() {
    if (zip_ != nullptr) unzClose(zip_);
}

// index_ advances only from the second call on, so with 3 entries the calls yield 0, 1 and 2, and
// the fourth sees index_ 3 and ends. The name goes UTF-16 to UTF-8 to GBK so the entry carries the
// bytes the installer would hold; a name with no GBK form stops the walk. A missing write time
// becomes 0.
std::optional<ArchiveEntryInfo> ArchiveReader::nextSolid() {
    if (started_) ++index_;
    started_ = true;
    if (index_ >= count_) return std::nullopt;
    const SolidEntry& stored = solid_->entries()[static_cast<std::size_t>(index_)];
    const std::string utf8 = utf16ToUtf8(zipStyleName(stored));
    GbkConversion gbk = utf8ToGbk(utf8);
    if (gbk.fault) {
        problem_ = "entry " + std::to_string(index_ + 1) + " (" + utf8 + ") has a name with no GBK form";
        return std::nullopt;
    }
    ArchiveEntryInfo entry;
    entry.name = std::move(gbk.gbk);
    entry.externalAttributes = stored.attributes;
    entry.attributes = stored.attributes;
    entry.folder = stored.folder;
    entry.method = static_cast<std::uint16_t>(sevenzip::methodLzma2);
    entry.crc = stored.crc;
    entry.size = stored.size;
    entry.writeTime = stored.hasWriteTime ? unixFromFileTime(stored.writeTime) : 0;
    currentName_ = utf8;
    return entry;
}

// The previous entry's data is closed before moving on, and index_ is compared with count_ before
// unzGoToNextFile, so reaching the declared count ends the walk cleanly rather than as a failure.
std::optional<ArchiveEntryInfo> ArchiveReader::next() {
    if (!problem_.empty()) return std::nullopt;
    if (solid_) return nextSolid();
    if (zip_ == nullptr) return std::nullopt;
    if (started_) {
        unzCloseCurrentFile(zip_);
        ++index_;
        if (index_ >= count_) return std::nullopt;
        if (unzGoToNextFile(zip_) != UNZ_OK) {
            problem_ = "entry " + std::to_string(index_ + 1) + " of " + std::to_string(count_) + " cannot be reached";
            return std::nullopt;
        }
    } else {
        started_ = true;
        if (count_ == 0) return std::nullopt;
        if (unzGoToFirstFile(zip_) != UNZ_OK) {
            problem_ = "the first entry cannot be reached";
            return std::nullopt;
        }
    }

    unz_file_info64 info;
    // 65536 bytes hold any name a 16-bit length field can declare; the assign below still clamps
    // the length to the buffer.
    std::vector<char> name(65536);
    if (unzGetCurrentFileInfo64(zip_, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        problem_ = "the record of entry " + std::to_string(index_ + 1) + " cannot be read";
        return std::nullopt;
    }
    ArchiveEntryInfo entry;
    entry.name.assign(name.data(), info.size_filename < name.size() ? info.size_filename : name.size());
    entry.externalAttributes = static_cast<std::uint32_t>(info.external_fa);
    // The folder flag comes only from the derived directory attribute, not from a trailing slash
    // in the name.
    entry.attributes = attributesFromExternal(entry.externalAttributes);
    entry.folder = (entry.attributes & attributeDirectory) != 0;
    entry.method = static_cast<std::uint16_t>(info.compression_method);
    entry.flags = static_cast<std::uint16_t>(info.flag);
    entry.crc = static_cast<std::uint32_t>(info.crc);
    entry.compressedSize = info.compressed_size;
    entry.size = info.uncompressed_size;
    // Kept in UTF-8 so readData's messages can name the entry.
    currentName_ = gbkToUtf8(entry.name);

    // The installer's reader takes only these two methods (minizip alone would
    // also hand out other methods' data raw).
    if (entry.method != 0 && entry.method != 8) {
        problem_ = "entry " + std::to_string(index_ + 1) + " (" + gbkToUtf8(entry.name) + ") uses compression method " +
                   std::to_string(entry.method) + "; the installer reads only stored (0) and deflate (8)";
        return std::nullopt;
    }
    // Opening the data checks the local header the way the installer's reader does.
    const int opened = unzOpenCurrentFile(zip_);
    if (opened != UNZ_OK) {
        problem_ = "entry " + std::to_string(index_ + 1) + " (" + gbkToUtf8(entry.name) +
                   ") cannot be opened: " + describeUnzipError(opened);
        return std::nullopt;
    }
    // unzGetLocalExtrafield works on the opened entry, so it must follow unzOpenCurrentFile; the
    // buffer covers the 16-bit extra length.
    std::vector<std::uint8_t> extra(65536);
    const int extraSize = unzGetLocalExtrafield(zip_, extra.data(), static_cast<unsigned>(extra.size()));
    if (extraSize < 0) {
        problem_ = "the local extra field of entry " + std::to_string(index_ + 1) + " cannot be read";
        return std::nullopt;
    }
    EntryTimes times;
    // The MS-DOS date and time, read as UTC, is the fallback; an extended timestamp in the local
    // extra field replaces it when present.
    times.writeTime = fileTimeFromUnixSeconds(unixFromDosDateTime(static_cast<std::uint32_t>(info.dosDate)));
    times = applyExtendedTimestamp(times, extra.data(), static_cast<std::size_t>(extraSize));
    entry.writeTime = unixFromFileTime(times.writeTime);
    return entry;
}

// For ZIP the data is read in 16 KiB chunks until minizip returns 0, and unzCloseCurrentFile then
// reports a CRC mismatch, so success needs both the full read and the close. The solid path
// unpacks the entry at index_ and never asks the unpacker to stop.
bool ArchiveReader::readData(const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    if (solid_) {
        const bool read = solid_->unpack(static_cast<std::size_t>(index_), [&sink](const std::uint8_t* data, std::size_t n) {
            sink(data, n);
            return true;
        });
        if (!read) problem_ = "the data of entry " + std::to_string(index_ + 1) + " (" + currentName_ + "): " + solid_->problem();
        return read;
    }
    if (zip_ == nullptr) return false;
    std::vector<std::uint8_t> buffer(16384);
    for (;;) {
        const int n = unzReadCurrentFile(zip_, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            problem_ = "the data of entry " + std::to_string(index_ + 1) + " (" + currentName_ +
                       ") cannot be read: " + describeUnzipError(n);
            return false;
        }
        if (n == 0) break;
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
    const int closed = unzCloseCurrentFile(zip_);
    if (closed != UNZ_OK) {
        problem_ = "entry " + std::to_string(index_ + 1) + " (" + currentName_ + "): " + describeUnzipError(closed);
        return false;
    }
    return true;
}

// The reader's state is copied before the walk; entries stop at the first problem, so
// declaredEntries can exceed entries.size().
ArchiveListing listArchive(const ByteSet& archive) {
    ArchiveListing listing;
    ArchiveReader reader(archive);
    listing.opened = reader.opened();
    listing.solid = reader.solid();
    listing.solidFilter = reader.solidFilter();
    listing.declaredEntries = reader.entryCount();
    while (std::optional<ArchiveEntryInfo> entry = reader.next()) listing.entries.push_back(std::move(*entry));
    listing.problem = reader.problem();
    return listing;
}

// Scanning back from offset (or from the last byte when offset lies past the end), it skips any
// signature whose 30-byte header or name would run past the end. With headers at 0 and 80, offset
// 100 gives the name at 80.
std::string entryNameAt(const ByteSet& archive, std::uint64_t offset) {
    const std::uint8_t* p = archive.data();
    // The test-then-decrement form visits offset first and ends after 0 without the unsigned
    // counter wrapping.
    for (std::uint64_t at = offset < archive.size() ? offset + 1 : archive.size(); at-- > 0;) {
        if (at + 30 > archive.size() || readLe32(p + at) != zipLocalHeaderSignature) continue;
        // The name length sits at byte 26 of the local header, and the name starts at byte 30.
        const std::size_t nameLength = readLe16(p + at + 26);
        if (at + 30 + nameLength > archive.size()) continue;
        return std::string(reinterpret_cast<const char*>(p + at + 30), nameLength);
    }
    return std::string();
}

}  // namespace onesetup
