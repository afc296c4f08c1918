#include "archive/zip_reader.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dos_time.h"
#include "archive/entry_file.h"
#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/zip_file_io.h"
#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

constexpr uLong nameBufferSize = 260;  // a name of 259 bytes and its zero
constexpr unsigned copyChunk = 16384;
constexpr uLong methodStored = 0;
constexpr uLong methodDeflate = 8;
constexpr uLong flagEncrypted = 0x1;
constexpr ZPOS64_T largestSize = 0xFFFFFFFFu;

bool isOpenIndex(const ZipReader& reader, std::int32_t index) {
    return reader.archive && index >= 0 && index < reader.entryCount;
}

// Moves the library to entry index: forward from where it stands, from the
// first entry for an earlier index or after a failed move.
bool positionAt(ZipReader& reader, std::int32_t index) {
    unzFile archive = reader.archive.get();
    if (reader.position < 0 || index < reader.position) {
        reader.position = -1;
        if (unzGoToFirstFile(archive) != UNZ_OK) return false;
        reader.position = 0;
    }
    while (reader.position < index) {
        if (unzGoToNextFile(archive) != UNZ_OK) {
            reader.position = -1;
            return false;
        }
        ++reader.position;
    }
    return true;
}

ReaderResult readLocalExtraField(unzFile archive, std::vector<std::uint8_t>& extra) {
    const int size = unzGetLocalExtrafield(archive, nullptr, 0);
    if (size < 0) return ReaderReadFailed;
    extra.resize(static_cast<std::size_t>(size));
    if (size == 0) return ReaderOk;
    return unzGetLocalExtrafield(archive, extra.data(), static_cast<unsigned>(size)) == size ? ReaderOk
                                                                                             : ReaderReadFailed;
}

// The local header is checked by the library when it opens the entry's data;
// opened raw, nothing is inflated.
ReaderResult checkLocalHeader(unzFile archive, std::vector<std::uint8_t>& extra) {
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return ReaderCorrupt;
    const ReaderResult result = readLocalExtraField(archive, extra);
    unzCloseCurrentFile(archive);
    return result;
}

// Copies the entry's data through one 16 KiB buffer. Clean only when every
// read and write succeeded and the data came out at the archived size and
// CRC-32 (the library compares the CRC-32 when it closes fully read data).
bool copyEntryData(unzFile archive, const ArchiveEntry& entry, HANDLE file) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    std::vector<char> buffer(copyChunk);
    bool clean = true;
    std::uint64_t copied = 0;
    for (;;) {
        const int read = unzReadCurrentFile(archive, buffer.data(), copyChunk);
        if (read < 0) {
            clean = false;
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!WriteFile(file, buffer.data(), static_cast<DWORD>(read), &written, nullptr) ||
            written != static_cast<DWORD>(read)) {
            clean = false;
            break;
        }
        copied += static_cast<std::uint64_t>(read);
    }
    const bool verified = unzCloseCurrentFile(archive) == UNZ_OK;
    return clean && verified && copied == entry.uncompressedSize;
}

}  // namespace

ReaderResult openArchive(const GbkText& path, ZipReader& reader) {
    reader = ZipReader{};
    ZipReader opened;
    opened.baseFolder = currentFolder();
    WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ReaderNoFile;
    zlib_filefunc64_def functions = handleFileFunctions();
    opened.archive.reset(unzOpen2_64(&file, &functions));
    if (!opened.archive) return ReaderCorrupt;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(opened.archive.get(), &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
        return ReaderCorrupt;
    }
    opened.entryCount = static_cast<std::int32_t>(global.number_entry);
    reader = std::move(opened);
    return ReaderOk;
}

ReaderResult readEntry(ZipReader& reader, std::int32_t index, ArchiveEntry& entry) {
    if (!isOpenIndex(reader, index)) return ReaderBadArgument;
    if (index == reader.cachedIndex) {
        entry = reader.cachedEntry;
        return ReaderOk;
    }
    if (!positionAt(reader, index)) return ReaderReadFailed;
    unzFile archive = reader.archive.get();
    unz_file_info64 info{};
    char name[nameBufferSize];
    if (unzGetCurrentFileInfo64(archive, &info, name, nameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return ReaderReadFailed;
    }
    if (info.size_filename >= nameBufferSize) return ReaderNoFile;
    if (info.compression_method != methodStored && info.compression_method != methodDeflate) return ReaderCorrupt;
    if (info.compressed_size > largestSize || info.uncompressed_size > largestSize) return ReaderCorrupt;
    std::vector<std::uint8_t> extra;
    const ReaderResult header = checkLocalHeader(archive, extra);
    if (header != ReaderOk) return header;

    ArchiveEntry record;
    record.index = index;
    record.name = GbkText::fromBytes(name, info.size_filename);
    record.attributes = attributesFromExternal(static_cast<std::uint32_t>(info.external_fa));
    const FileTime dosTime = fileTimeFromDosDateTime(static_cast<std::uint32_t>(info.dosDate));
    EntryTimes times{dosTime, dosTime, dosTime};
    times = applyExtendedTimestamp(times, extra.data(), extra.size());
    record.accessTime = times.accessTime;
    record.creationTime = times.creationTime;
    record.writeTime = times.writeTime;
    record.compressedSize = static_cast<std::uint32_t>(info.compressed_size);
    record.uncompressedSize = static_cast<std::uint32_t>(info.uncompressed_size);
    record.encrypted = (info.flag & flagEncrypted) != 0;

    reader.cachedIndex = index;
    reader.cachedEntry = record;
    entry = record;
    return ReaderOk;
}

ReaderResult writeEntry(ZipReader& reader, std::int32_t index, const GbkText& targetPath,
                        std::optional<std::uint32_t> attributesAfterCopy, ExistingTarget existing) {
    if (!isOpenIndex(reader, index)) return ReaderBadArgument;
    ArchiveEntry entry;
    const ReaderResult read = readEntry(reader, index, entry);
    if (read != ReaderOk) return read;
    // The cached record may be served while the library stands elsewhere.
    if (!positionAt(reader, index)) return ReaderReadFailed;
    if (targetPath.size() >= maxPathBytes) return ReaderNoFile;
    if (entry.encrypted) return ReaderWriteFailed;  // nothing is decrypted; nothing is created

    return writeEntryFile(entry, reader.baseFolder, targetPath, attributesAfterCopy, existing,
                          [&](HANDLE file) { return copyEntryData(reader.archive.get(), entry, file); });
}

ReaderResult closeArchive(ZipReader& reader) {
    reader = ZipReader{};
    return ReaderOk;
}

}  // namespace onesetup
