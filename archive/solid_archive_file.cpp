/*
 * Recognises a solid archive by its 7z signature, opens it over a Windows file handle, and turns
 * its entries into the same ArchiveEntry records the ZIP path yields, so archiveFileEntries can
 * list either kind alike. SolidArchiveFile gives SolidArchive the file size and a read callback
 * that captures the raw handle. archive_ is declared after file_, so it is destroyed first and the
 * callback never outlives the handle.
 */
#include "archive/solid_archive_file.h"

#include <windows.h>

#include <string_view>

#include "archive/seven_zip_format.h"
#include "core/system_text.h"

namespace onesetup {

bool isSolidArchiveFile(const GbkText& path) {
    WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::uint8_t header[sizeof sevenzip::signature];
    DWORD read = 0;
    // A file shorter than the signature reads fewer bytes, so the signature check gets the count
    // actually read, not the buffer size.
    if (!ReadFile(file.get(), header, sizeof header, &read, nullptr)) return false;
    return sevenzip::startsWithSignature(header, read);
}

SolidArchiveFile::SolidArchiveFile(const GbkText& path)
    : file_(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {
    LARGE_INTEGER size{};
    // If the file cannot be opened or sized, archive_ stays null and archive() returns null.
    if (!file_ || !GetFileSizeEx(file_.get(), &size)) return;
    const HANDLE file = file_.get();
    archive_ = std::make_unique<SolidArchive>(
        static_cast<std::uint64_t>(size.QuadPart), [file](std::uint64_t offset, void* out, std::size_t count) {
            auto* bytes = static_cast<std::uint8_t*>(out);
            while (count > 0) {
                // A synchronous read at the offset the OVERLAPPED gives.
                OVERLAPPED at{};
                at.Offset = static_cast<DWORD>(offset);
                at.OffsetHigh = static_cast<DWORD>(offset >> 32);
                // Each ReadFile asks for at most 1 << 30 bytes so the count fits a DWORD; a
                // request of three times that becomes three reads.
                const DWORD part = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
                DWORD read = 0;
                // A read of zero bytes means the file ended early; without this check the loop
                // would never end.
                if (!ReadFile(file, bytes, part, &read, &at) || read == 0) return false;
                bytes += read;
                offset += read;
                count -= read;
            }
            return true;
        });
}

std::optional<GbkText> gbkNameOf(const SolidEntry& entry) {
    const std::u16string zipName = zipStyleName(entry);
    return gbkTextFromWide(std::wstring_view(reinterpret_cast<const wchar_t*>(zipName.data()), zipName.size()));
}

std::optional<std::vector<ArchiveEntry>> solidEntries(const SolidArchive& archive) {
    std::vector<ArchiveEntry> entries;
    for (const SolidEntry& stored : archive.entries()) {
        const std::optional<GbkText> name = gbkNameOf(stored);
        if (!name) return std::nullopt;
        ArchiveEntry entry;
        // The index is the entry's position in the returned list, counted from zero.
        entry.index = static_cast<std::int32_t>(entries.size());
        entry.name = *name;
        entry.attributes = stored.attributes;
        // Written, made and last read at the one time the archive keeps.
        entry.writeTime = entry.creationTime = entry.accessTime = stored.writeTime;
        entry.uncompressedSize = static_cast<std::uint32_t>(stored.size);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<ArchiveEntry> archiveFileEntries(const GbkText& path) {
    if (isSolidArchiveFile(path)) {
        SolidArchiveFile file(path);
        if (file.archive() == nullptr || !file.archive()->opened()) return {};
        // One name without a GBK form empties the whole list.
        return solidEntries(*file.archive()).value_or(std::vector<ArchiveEntry>());
    }
    std::vector<ArchiveEntry> entries;
    ZipReader reader;
    if (openArchive(path, reader) != ReaderOk) return entries;
    ArchiveEntry entry;
    // Reads records in order and stops at the first one that does not give ReaderOk, keeping those
    // before it.
    for (std::int32_t i = 0; readEntry(reader, i, entry) == ReaderOk; ++i) entries.push_back(entry);
    closeArchive(reader);
    return entries;
}

}  // namespace onesetup
