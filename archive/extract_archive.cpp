// extractArchive: the walk over an archive's entries, with its progress events
// and its three ends (normal, cancelled, failed).
#include <windows.h>

#include <functional>

#include "archive/archive_extractor.h"
#include "archive/checked_folders.h"
#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/extractor_events.h"
#include "archive/entry_file.h"
#include "archive/progress_percent.h"
#include "archive/solid_archive_file.h"
#include "archive/zip_reader.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

// The state of one call; nothing of it survives the call.
struct ExtractionJob {
    ArchiveExtractor& component;
    bool cancelRequested = false;
    std::int32_t total = 0;
    std::int32_t current = 0;  // the entry just completed, from 0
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

// Writes the entry's file at target: a new file only (ExistingTarget::Keep)
// or whatever is there replaced; every unpacked file ends with the normal
// attribute only, its times stay.
using WriteEntry = std::function<ReaderResult(const GbkText& target, ExistingTarget existing)>;

bool unpackFile(const ArchiveEntry& entry, const WriteEntry& write, const GbkText& target, CheckedFolders& folders) {
    // In a folder already checked a file that is not there yet is written at
    // once: a new file is no link, and there is nothing to refuse or reset.
    // Under Wine each look at a name that does not exist reads its folder
    // (names are found case-insensitively), so this saves two such looks and
    // the opening of the folder. An encrypted entry takes the full way, which
    // resets an existing file's attributes before it is refused.
    if (!entry.encrypted && folders.holdsFolderOf(target)) {
        const ReaderResult fresh = write(target, ExistingTarget::Keep);
        if (fresh != ReaderNoFile) return fresh == ReaderOk;
        // Something is there already, or no file can be made: the full way decides.
    }
    // A name whose way meets a link is refused: it would write where the link leads.
    if (pathMeetsLink(folders.destination(), target)) return false;
    const DWORD existing = GetFileAttributesW(wideFromGbk(target).c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // A file entry that names an existing folder (an empty name, or one
        // ending in "/" without the folder bit) cannot be written; the
        // folder's own attributes are not the entry's to reset.
        if (existing & FILE_ATTRIBUTE_DIRECTORY) return false;
        // Lets an existing read-only, hidden or system file be replaced.
        SetFileAttributesW(wideFromGbk(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (write(target, ExistingTarget::Replace) != ReaderOk) return false;
    // Its folder was checked above (or made for it), so later files in it are written at once.
    folders.addFolderOf(target);
    return true;
}

bool unpackFolder(const GbkText& target, CheckedFolders& folders) {
    if (pathMeetsLink(folders.destination(), target)) return false;
    if (!somethingExistsAt(target) && !createFolderChain(target)) return false;
    folders.addFolder(target);  // checked above, or made just now
    return true;
}

bool unpackEntry(const ArchiveEntry& entry, const WriteEntry& write, const GbkText& folder, CheckedFolders& checked,
                 const GbkText& topFolder) {
    // A name that would leave the destination is refused; nothing is written for it.
    if (leavesDestination(entry.name)) return false;
    GbkText name = entry.name;
    if (!topFolder.empty()) {
        // The top-level folder is the destination itself.
        const std::string prefix = topFolder.str() + "/";
        if (name.str().compare(0, prefix.size(), prefix) != 0) return false;
        name = GbkText::fromBytes(name.str().substr(prefix.size()));
    }
    const GbkText target = concatText({folder, slashesToBackslashes(name)});
    if (target.size() >= maxPathBytes) return false;
    return (entry.attributes & attributeDirectory) ? unpackFolder(target, checked)
                                                   : unpackFile(entry, write, target, checked);
}

// Writes the solid archive's next file into the open file.
bool copySolidData(SolidArchive& archive, std::int32_t index, HANDLE file) {
    return archive.unpack(static_cast<std::size_t>(index), [file](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const DWORD part = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(file, data, part, &written, nullptr) || written != part) return false;
            data += part;
            size -= part;
        }
        return true;
    });
}

// A solid archive is checked whole before anything is written: its header
// and its packed data against their CRC-32, every name for a GBK form and
// against the walk's checks. Its
// files then come out of the one stream in their order, through the same
// checks and the same file writing as a ZIP's.
WalkOutcome walkSolidArchive(ExtractionJob& job, const GbkText& archivePath, const GbkText& destinationFolder,
                             const GbkText& topFolder) {
    SolidArchiveFile file(archivePath);
    SolidArchive* archive = file.archive();
    if (archive == nullptr || !archive->opened() || !archive->checkPackedData()) return failure(0);
    const std::optional<std::vector<ArchiveEntry>> entries = solidEntries(*archive);
    if (!entries) return failure(0);
    // Its names too: an entry the walk would refuse stops it before the first file.
    for (const ArchiveEntry& entry : *entries) {
        const std::string prefix = topFolder.str() + "/";
        if (leavesDestination(entry.name) ||
            (!topFolder.empty() && entry.name.str().compare(0, prefix.size(), prefix) != 0))
            return failure(0);
    }
    if (!somethingExistsAt(destinationFolder) && !createFolderChain(destinationFolder)) return failure(0);
    job.total = static_cast<std::int32_t>(entries->size());
    const GbkText folder = ensureTrailingBackslash(destinationFolder);
    CheckedFolders checked(folder);
    for (const ArchiveEntry& entry : *entries) {
        const WriteEntry write = [archive, &entry](const GbkText& target, ExistingTarget existing) {
            return writeEntryFile(entry, GbkText(), target, FILE_ATTRIBUTE_NORMAL, existing,
                                  [archive, &entry](HANDLE out) { return copySolidData(*archive, entry.index, out); });
        };
        if (!unpackEntry(entry, write, folder, checked, topFolder)) return failure(0);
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
    CheckedFolders checked(folder);
    for (std::int32_t i = 0;; ++i) {
        ArchiveEntry entry;
        if (readEntry(reader, i, entry) != ReaderOk) {
            // Only the end of the central directory ends the walk; a record
            // that cannot be read before it is a damaged archive.
            return i >= reader.entryCount ? finished : failure(0);
        }
        const WriteEntry write = [&reader, &entry](const GbkText& target, ExistingTarget existing) {
            return writeEntry(reader, entry.index, target, FILE_ATTRIBUTE_NORMAL, existing);
        };
        if (!unpackEntry(entry, write, folder, checked, topFolder)) return failure(0);
        job.current = i;
        raiseExtractionProgress(job);
        if (job.cancelRequested) return cancelled;
    }
}

}  // namespace

std::int32_t ArchiveExtractor::extractArchive(const std::optional<GbkText>& archivePath,
                                              const std::optional<GbkText>& destinationFolder,
                                              const GbkText& topFolder) {
    if (isAbsent(archivePath) || isAbsent(destinationFolder)) return -1;
    ExtractionJob job{*this};
    ZipReader reader;
    const WalkOutcome outcome = walkArchive(job, reader, *archivePath, *destinationFolder, topFolder);
    if (outcome.end != WalkEnd::Cancelled) {
        job.current = job.total;
        raiseExtractionProgress(job);  // its answer changes nothing
    }
    closeArchive(reader);  // before returning, so the caller can delete the archive
    return outcome.result;
}

}  // namespace onesetup
