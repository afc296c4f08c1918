#include "app/window_host.h"

#include <optional>

#include "ui/status_log.h"

namespace onesetup {

bool WindowHost::addStatusLine(const GbkText& line) {
    appendStatus(line);  // waits 10 ms: the line is shown before the work goes on
    return window_.exists();
}

bool WindowHost::wait(std::int32_t milliseconds) {
    waitProcessingEvents(milliseconds);
    return window_.exists();
}

void WindowHost::setProgress(std::int32_t percent) { onExtractionProgress(percent); }

std::int32_t WindowHost::extractArchive(const GbkText& archivePath, const GbkText& folder,
                                        const ProgressHandler& onProgress, const GbkText& topFolder) {
    // The extraction is never cancelled from the window: the handler gives no answer.
    extractor_.onExtractionProgress([onProgress](std::int32_t percent) -> std::optional<bool> {
        onProgress(percent);
        return std::nullopt;
    });
    return extractor_.extractArchive(archivePath, folder, topFolder);
}

void WindowHost::openErrorPage(const GbkText& address) { openWebPage(address); }

void WindowHost::hideWindow() { window_.setWindowVisible(false); }

}  // namespace onesetup
