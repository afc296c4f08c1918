/*
 * Lists the entries of an archive held in memory with the size each unpacks to, and whether each
 * is a folder. An archive that starts with the 7z signature is read through SolidArchive; any
 * other is read as ZIP by minizip through memory functions over the same bytes. Either way an
 * entry that cannot be read yields nothing at all, never a partial list.
 */
#include "archive/archive_sizes.h"

#include <minizip/unzip.h>

#include <string>

#include "archive/seven_zip_format.h"
#include "archive/solid_archive.h"
#include "archive/solid_archive_file.h"
#include "archive/zip_memory.h"

namespace onesetup {

namespace {

// A solid archive's names in GBK, through the system's conversion.
std::optional<std::vector<EntrySize>> solidEntrySizes(const ByteSet& archive) {
    // An archive that does not open, or any name without a GBK form, gives nothing for the whole
    // archive.
    SolidArchive solid(archive);
    if (!solid.opened()) return std::nullopt;
    std::vector<EntrySize> entries;
    for (const SolidEntry& e : solid.entries()) {
        const std::optional<GbkText> name = gbkNameOf(e);
        if (!name) return std::nullopt;
        entries.push_back({*name, e.size, e.folder});
    }
    return entries;
}

}  // namespace

std::optional<std::vector<EntrySize>> archiveEntrySizes(const ByteSet& archive) {
    if (sevenzip::startsWithSignature(archive.data(), archive.size())) return solidEntrySizes(archive);
    // The reader starts at offset 0; memory must stay alive until unzClose, since the functions
    // read through it.
    ZipMemory memory{archive, 0};
    zlib_filefunc64_def functions = zipMemoryFunctions(memory);
    unzFile zip = unzOpen2_64(nullptr, &functions);
    if (zip == nullptr) return std::nullopt;
    std::vector<EntrySize> entries;
    bool readable = true;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        // One byte is kept for the terminating zero, so a name longer than 511 bytes comes out cut
        // short.
        char name[512] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            readable = false;
            break;
        }
        const std::string text(name);
        // The folder flag comes from the stored name alone: "Sample/" is a folder, "Sample/a.txt"
        // is not.
        entries.push_back({GbkText::fromBytes(text), info.uncompressed_size, !text.empty() && text.back() == '/'});
    }
    unzClose(zip);
    // Checked only after unzClose, so the handle is released on failure too.
    if (!readable) return std::nullopt;
    return entries;
}

}  // namespace onesetup
