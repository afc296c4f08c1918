#include "archive/zip_reader.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dos_time.h"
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

GbkText currentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return GbkText();
    std::vector<wchar_t> folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) return GbkText();
    // A folder GBK cannot name is no base for relative names.
    const std::optional<GbkText> gbk = gbkTextFromWide(std::wstring_view(folder.data(), length));
    return gbk ? ensureTrailingBackslash(*gbk) : GbkText();
}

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

// The folders of a relative target are made under baseFolder; a missing folder
// of any other target is reported by the file's creation.
void createRelativeFolders(const ZipReader& reader, const GbkText& targetPath) {
    std::int32_t lastSeparator = -1;
    for (std::int32_t k = 0; k < targetPath.size(); ++k) {
        const unsigned char b = targetPath.byteAt(k);
        if (b == '/' || b == '\\')
            lastSeparator = k;
        else if (isGbkLeadByteForSystem(b) && k + 1 < targetPath.size())
            ++k;
    }
    if (lastSeparator < 0 || reader.baseFolder.empty()) return;
    const GbkText folder = leftText(targetPath, lastSeparator);
    const std::string_view d = folder.view();
    const bool relative = !d.empty() && d[0] != '/' && d[0] != '\\' && !(d.size() >= 2 && d[1] == ':') &&
                          d.find("../") == std::string_view::npos && d.find("..\\") == std::string_view::npos;
    if (relative) createFolderChain(concatText({reader.baseFolder, slashesToBackslashes(folder)}));
}


// Copies the entry's data through one 16 KiB buffer. Clean only when every
// read and write succeeded and the data came out at the archived size and
// CRC-32 (the library compares the CRC-32 when it closes fully read data).
// On failure the thread's last error says why: the write's own code, or
// ERROR_INVALID_DATA for data that is not as archived.
bool copyEntryData(unzFile archive, const ArchiveEntry& entry, HANDLE file) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::vector<char> buffer(copyChunk);
    DWORD error = ERROR_SUCCESS;
    std::uint64_t copied = 0;
    for (;;) {
        const int read = unzReadCurrentFile(archive, buffer.data(), copyChunk);
        if (read < 0) {
            error = ERROR_INVALID_DATA;
            break;
        }
        if (read == 0) break;
        error = writeAllTo(file, reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(read));
        if (error != ERROR_SUCCESS) break;
        copied += static_cast<std::uint64_t>(read);
    }
    const bool verified = unzCloseCurrentFile(archive) == UNZ_OK;
    if (error == ERROR_SUCCESS && (!verified || copied != entry.uncompressedSize)) error = ERROR_INVALID_DATA;
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

}  // namespace

DWORD writeAllTo(HANDLE file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, part, &written, nullptr)) return GetLastError();
        if (written != part) return ERROR_DISK_FULL;
        data += part;
        size -= part;
    }
    return ERROR_SUCCESS;
}

DWORD creationAttributes(std::uint32_t attributes) {
    attributes &= ~attributeDirectory;
    // FILE_ATTRIBUTE_NORMAL is only valid alone.
    if (attributes != attributeNormal) attributes &= ~attributeNormal;
    return attributes;
}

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

    createRelativeFolders(reader, targetPath);
    const DWORD disposition = existing == ExistingTarget::Keep ? CREATE_NEW : CREATE_ALWAYS;
    WinHandle file(CreateFileW(wideFromGbk(targetPath).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                               creationAttributes(entry.attributes), nullptr));
    if (!file) return ReaderNoFile;
    return writeEntryTo(reader, index, file.get(), attributesAfterCopy);
}

ReaderResult writeEntryTo(ZipReader& reader, std::int32_t index, HANDLE file,
                          std::optional<std::uint32_t> attributesAfterCopy) {
    if (!isOpenIndex(reader, index)) return ReaderBadArgument;
    ArchiveEntry entry;
    const ReaderResult read = readEntry(reader, index, entry);
    if (read != ReaderOk) return read;
    // The cached record may be served while the library stands elsewhere.
    if (!positionAt(reader, index)) return ReaderReadFailed;
    if (entry.encrypted) return ReaderWriteFailed;
    const bool clean = copyEntryData(reader.archive.get(), entry, file);
    // Times only after a clean copy: a partly written file must not pass for the archived one.
    if (clean) setEntryTimes(file, entry, attributesAfterCopy);
    return clean ? ReaderOk : ReaderWriteFailed;
}

void setEntryTimes(HANDLE file, const ArchiveEntry& entry, std::optional<std::uint32_t> attributes) {
    if (GetFileType(file) != FILE_TYPE_DISK) return;
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = static_cast<LONGLONG>(entry.creationTime);
    basic.LastAccessTime.QuadPart = static_cast<LONGLONG>(entry.accessTime);
    basic.LastWriteTime.QuadPart = static_cast<LONGLONG>(entry.writeTime);
    basic.FileAttributes = attributes ? *attributes : 0;  // 0 leaves them as they are
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

ReaderResult closeArchive(ZipReader& reader) {
    reader = ZipReader{};
    return ReaderOk;
}

}  // namespace onesetup
