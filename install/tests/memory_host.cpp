/*
 * Each host request is turned into one journal entry through note, which adds " [archive]" when
 * the watched archive exists at that moment. Status lines and waits both pass through waitDone,
 * which counts them in waits_ and reports whether the window still exists. extractArchive answers
 * a preset extractionResult without unpacking; otherwise it unpacks for real and hands on the
 * progress.
 */
#include "install/tests/memory_host.h"

#include <windows.h>

#include "archive/archive_extractor.h"

namespace onesetup::testing {

void MemoryHost::note(const std::string& request) {
    // This is checked anew at each request, so an entry shows whether the archive existed when it
    // was made. An empty watchedArchive never adds the tag.
    const bool archiveOnDisk =
        !watchedArchive.empty() && GetFileAttributesA(watchedArchive.c_str()) != INVALID_FILE_ATTRIBUTES;
    journal.push_back(archiveOnDisk ? request + " [archive]" : request);
}

bool MemoryHost::waitDone() {
    // The count goes up before the check. With closeDuringWait 2, the first call leaves waits_ at
    // 1 and answers true, the second makes it 2 and answers false, and every later call stays
    // false.
    ++waits_;
    return windowExists();
}

bool MemoryHost::addStatusLine(const GbkText& line) {
    note("line " + line.str());
    return waitDone();
}

bool MemoryHost::wait(std::int32_t milliseconds) {
    note("wait " + std::to_string(milliseconds));
    return waitDone();
}

void MemoryHost::setProgress(std::int32_t percent) { note("progress " + std::to_string(percent)); }

std::int32_t MemoryHost::extractArchive(const GbkText& archivePath, const GbkText& folder,
                                        const ProgressHandler& onProgress, const GbkText& topFolder) {
    note("extract");
    if (extractionResult) return *extractionResult;
    ArchiveExtractor extractor(nullptr);
    // Each percent goes to the engine's handler unchanged. Returning nothing lets the extraction
    // carry on.
    extractor.onExtractionProgress([&onProgress](std::int32_t percent) -> std::optional<bool> {
        onProgress(percent);
        return std::nullopt;
    });
    return extractor.extractArchive(archivePath, folder, topFolder);
}

void MemoryHost::openErrorPage(const GbkText& address) { note("error page " + address.str()); }

void MemoryHost::logDetail(const GbkText& line) { note("detail " + line.str()); }

void MemoryHost::hideWindow() { note("hide"); }

}  // namespace onesetup::testing
