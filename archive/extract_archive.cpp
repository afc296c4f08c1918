// extractArchive: the walk over an archive's entries, with its progress events
// and its three ends (normal, cancelled, failed).
#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

#include "archive/archive_extractor.h"
#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/extractor_events.h"
#include "archive/held_folders.h"
#include "archive/progress_percent.h"
#include "archive/solid_archive_file.h"
#include "archive/zip_reader.h"
#include "core/install_switches.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

// The state of one call; nothing of it survives the call.
struct ExtractionJob {
    ArchiveExtractor& component;
    bool cancelRequested = false;
    std::int32_t total = 0;
    std::int32_t current = 0;  // the entry just completed, from 0
    ExtractionFailure failure;  // where a failed walk stopped
};

enum class WalkEnd { Normal, Cancelled, Failed };

struct WalkOutcome {
    WalkEnd end;
    std::int32_t result;
};

constexpr WalkOutcome finished{WalkEnd::Normal, 1};
constexpr WalkOutcome cancelled{WalkEnd::Cancelled, 1};
constexpr WalkOutcome failure(std::int32_t result) { return {WalkEnd::Failed, result}; }

bool isAbsent(const std::optional<GbkText>& text) { return !text || text->empty(); }

bool windowExists(const ArchiveExtractor& component) {
    const HWND window = component.window();
    return window && IsWindow(window);
}

void raiseExtractionProgress(ExtractionJob& job) {
    if (!windowExists(job.component)) return;
    const std::int32_t percent = progressPercent(job.current, job.total);
    const LRESULT answer = SendMessageW(job.component.window(), extractionProgressMessage,
                                        static_cast<WPARAM>(static_cast<std::uint32_t>(percent)), 0);
    if (answer == answerFalse && windowExists(job.component)) job.cancelRequested = true;
}

// The number of leading entries whose records can be read.
std::int32_t countEntries(ZipReader& reader) {
    ArchiveEntry entry;
    std::int32_t count = 0;
    while (readEntry(reader, count, entry) == ReaderOk) ++count;
    return count;
}

// The entry's name below the destination as parts joined by "\": empty and
// "." parts dropped, every other part as Windows would name it. Empty when a
// part may not be created (a device name, "..").
std::optional<WideText> relativeName(const GbkText& name) {
    const WideText wide = wideFromGbk(name);
    std::vector<wchar_t> joined;
    const std::wstring_view text = wide.view();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != L'/' && text[i] != L'\\') continue;
        const std::wstring_view part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == L".") continue;
        const std::wstring_view creatable = creatableName(part);
        if (creatable.empty()) return std::nullopt;
        if (!joined.empty()) joined.push_back(L'\\');
        joined.insert(joined.end(), creatable.begin(), creatable.end());
    }
    return WideText(std::wstring_view(joined.data(), joined.size()));
}

// Writes an entry's data into its file, open for writing and empty, then
// its times (the normal attribute only): ReaderWriteFailed when the data
// could not be written or read, ReaderCorrupt when they are damaged.
using WriteEntryData = std::function<ReaderResult(HANDLE file)>;

// Where an entry goes below the destination, or why its name is refused.
struct EntryTarget {
    std::optional<WideText> relative;  // "a\\b" below the destination; nothing when refused
    bool isFolder = false;
    GbkText refusedName;  // below the destination, "\\" separated, as the log names a refused entry
    DWORD refusal = ERROR_INVALID_NAME;
};

// The entry's place below the destination, after every check on its name.
// Creates nothing, so a whole archive's names can be checked before its first file.
EntryTarget entryTarget(const ArchiveEntry& entry, const GbkText& folder, const GbkText& topFolder) {
    EntryTarget target;
    // Refused before anything was made for it: named as the archive names it.
    target.refusedName = slashesToBackslashes(entry.name);
    // A name that would leave the destination is refused; nothing is written for it.
    if (leavesDestination(entry.name)) return target;
    GbkText name = entry.name;
    if (!topFolder.empty()) {
        // The top-level folder is the destination itself.
        const std::string prefix = topFolder.str() + "/";
        if (name.str().compare(0, prefix.size(), prefix) != 0) return target;
        name = GbkText::fromBytes(name.str().substr(prefix.size()));
    }
    if (concatText({folder, slashesToBackslashes(name)}).size() >= maxPathBytes) {
        target.refusedName = slashesToBackslashes(name);
        target.refusal = ERROR_FILENAME_EXCED_RANGE;
        return target;
    }
    target.isFolder = (entry.attributes & attributeDirectory) != 0;
    // A file entry whose name ends in "/" names no file.
    if (!target.isFolder && !name.empty() && (name.str().back() == '/')) return target;
    target.relative = relativeName(name);
    return target;
}

// A file is created in its folder, which must exist (an entry made it, or it
// was there): relative to that folder's held handle, never through a link.
// A relative destination's files get their folders made (as the writer of a
// relative target does); an absolute one's only from folder entries.
bool unpackFile(const ArchiveEntry& entry, const WriteEntryData& write, std::wstring_view relative,
                HeldFolders& folders, bool makeFolders) {
    // Nothing is decrypted, and nothing is created for it.
    if (relative.empty()) return false;
    if (entry.encrypted) {
        folders.noteFailure(relative, ERROR_NOT_SUPPORTED);
        return false;
    }
    const std::size_t slash = relative.rfind(L'\\');
    const std::wstring_view folderPart = slash == std::wstring_view::npos ? std::wstring_view() : relative.substr(0, slash);
    const std::wstring_view name = slash == std::wstring_view::npos ? relative : relative.substr(slash + 1);
    const std::size_t folder = folders.folder(folderPart, makeFolders);
    if (folder == HeldFolders::none) return false;
    // Made with the entry's attributes, so a file cut short keeps them.
    const WinHandle file = folders.createFile(folder, name, creationAttributes(entry.attributes));
    if (!file) return false;
    const ReaderResult written = write(file.get());
    if (written != ReaderOk)
        folders.noteFailure(folder, name, written == ReaderWriteFailed ? GetLastError() : ERROR_INVALID_DATA);
    return written == ReaderOk;
}

bool unpackEntry(const ArchiveEntry& entry, const WriteEntryData& write, const GbkText& folder,
                 HeldFolders& folders, const GbkText& topFolder, bool relativeDestination) {
    const EntryTarget target = entryTarget(entry, folder, topFolder);
    if (!target.relative) {
        if (target.refusal == ERROR_FILENAME_EXCED_RANGE)
            folders.noteFailure(wideFromGbk(target.refusedName).view(), target.refusal);
        return false;
    }
    return target.isFolder ? folders.folder(target.relative->view(), true) != HeldFolders::none
                           : unpackFile(entry, write, target.relative->view(), folders, relativeDestination);
}

// The walk stopped at the entry: where and why, for the log.
WalkOutcome stoppedAt(ExtractionJob& job, HeldFolders& folders, const ArchiveEntry& entry) {
    // An entry refused before anything was made for it is named as the archive names it.
    if (folders.failure().path.empty())
        folders.noteFailure(wideFromGbk(slashesToBackslashes(entry.name)).view(), ERROR_INVALID_NAME);
    job.failure = folders.failure();
    return failure(0);
}

// Writes the solid archive's file `index` into the open file, then its times:
// its size and CRC-32 are compared as it comes out of the stream. A failed
// write leaves its code as the thread's last error, as the ZIP reader does.
ReaderResult writeSolidData(SolidArchive& archive, const ArchiveEntry& entry, HANDLE file) {
    DWORD writeError = ERROR_SUCCESS;
    const auto sink = [file, &writeError](const std::uint8_t* data, std::size_t size) {
        writeError = writeAllTo(file, data, size);
        return writeError == ERROR_SUCCESS;
    };
    if (!archive.unpack(static_cast<std::size_t>(entry.index), sink)) {
        if (writeError == ERROR_SUCCESS) return ReaderCorrupt;
        SetLastError(writeError);
        return ReaderWriteFailed;
    }
    // Times only after a clean copy: a partly written file must not pass for the archived one.
    setEntryTimes(file, entry, FILE_ATTRIBUTE_NORMAL);
    return ReaderOk;
}

// A solid archive is checked whole before anything is written: its header
// and its packed data against their CRC-32, every name for a GBK form and
// against the walk's checks. Its files then come out of the one stream in
// their order, created the same way as a ZIP's.
WalkOutcome walkSolidArchive(ExtractionJob& job, const GbkText& archivePath, const GbkText& destinationFolder,
                             const GbkText& topFolder) {
    SolidArchiveFile file(archivePath);
    SolidArchive* archive = file.archive();
    if (archive == nullptr || !archive->opened() || !archive->checkPackedData()) return failure(0);
    const std::optional<std::vector<ArchiveEntry>> entries = solidEntries(*archive);
    if (!entries) return failure(0);
    const GbkText folder = ensureTrailingBackslash(destinationFolder);
    for (const ArchiveEntry& entry : *entries) {
        const EntryTarget target = entryTarget(entry, folder, topFolder);
        if (!target.relative) {
            job.failure = {concatText({folder, target.refusedName}), OwnFileRefusal::Failed, target.refusal};
            return failure(0);
        }
    }
    if (!somethingExistsAt(destinationFolder) && !createFolderChain(destinationFolder)) return failure(0);
    job.total = static_cast<std::int32_t>(entries->size());
    // Held until the walk ends; everything below is created relative to it.
    HeldFolders folders(folder);
    if (!folders.isHeld()) {
        job.failure = folders.failure();
        return failure(0);
    }
    const bool relativeDestination = !isFullPath(wideFromGbk(folder).view());
    for (const ArchiveEntry& entry : *entries) {
        const WriteEntryData write = [archive, &entry](HANDLE out) { return writeSolidData(*archive, entry, out); };
        if (!unpackEntry(entry, write, folder, folders, topFolder, relativeDestination))
            return stoppedAt(job, folders, entry);
        job.current = entry.index;
        raiseExtractionProgress(job);
        if (job.cancelRequested) return cancelled;
    }
    return finished;
}

WalkOutcome walkArchive(ExtractionJob& job, ZipReader& reader, const GbkText& archivePath,
                        const GbkText& destinationFolder, const GbkText& topFolder) {
    if (!somethingExistsAt(archivePath)) return failure(-1);
    if (isSolidArchiveFile(archivePath)) return walkSolidArchive(job, archivePath, destinationFolder, topFolder);
    if (!somethingExistsAt(destinationFolder) && !createFolderChain(destinationFolder)) return failure(0);
    if (!isZipFile(archivePath)) return failure(0);
    if (openArchive(archivePath, reader) != ReaderOk) return failure(0);
    job.total = countEntries(reader);
    const GbkText folder = ensureTrailingBackslash(destinationFolder);
    // Held until the walk ends; everything below is created relative to it.
    HeldFolders folders(folder);
    if (!folders.isHeld()) {
        job.failure = folders.failure();
        return failure(0);
    }
    const bool relativeDestination = !isFullPath(wideFromGbk(folder).view());
    for (std::int32_t i = 0;; ++i) {
        ArchiveEntry entry;
        if (readEntry(reader, i, entry) != ReaderOk) {
            // Only the end of the central directory ends the walk; a record
            // that cannot be read before it is a damaged archive.
            return i >= reader.entryCount ? finished : failure(0);
        }
        const WriteEntryData write = [&reader, &entry](HANDLE file) {
            // Every unpacked file ends with the normal attribute only; its times stay.
            return writeEntryTo(reader, entry.index, file, FILE_ATTRIBUTE_NORMAL);
        };
        if (!unpackEntry(entry, write, folder, folders, topFolder, relativeDestination))
            return stoppedAt(job, folders, entry);
        job.current = i;
        raiseExtractionProgress(job);
        if (job.cancelRequested) return cancelled;
    }
}

}  // namespace

std::int32_t ArchiveExtractor::extractArchive(const std::optional<GbkText>& archivePath,
                                              const std::optional<GbkText>& destinationFolder,
                                              const GbkText& topFolder) {
    failure_ = ExtractionFailure();
    if (isAbsent(archivePath) || isAbsent(destinationFolder)) return -1;
    ExtractionJob job{*this, false, 0, 0, ExtractionFailure()};
    ZipReader reader;
    const WalkOutcome outcome = walkArchive(job, reader, *archivePath, *destinationFolder, topFolder);
    failure_ = job.failure;
    if (outcome.end != WalkEnd::Cancelled) {
        job.current = job.total;
        raiseExtractionProgress(job);  // its answer changes nothing
    }
    closeArchive(reader);  // before returning, so the caller can delete the archive
    return outcome.result;
}

}  // namespace onesetup
