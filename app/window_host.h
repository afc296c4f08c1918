// The install engine's host over the real window: the status log, the waits
// that keep the window responsive, the progress bar, the extraction component
// and the web page (install/install_host.h says what each one promises).
#pragma once

#include "archive/archive_extractor.h"
#include "install/install_host.h"
#include "ui/main_window.h"

namespace onesetup {

class WindowHost : public InstallHost {
public:
    WindowHost(MainWindow& window, ArchiveExtractor& extractor) : window_(window), extractor_(extractor) {}

    bool addStatusLine(const GbkText& line) override;
    bool wait(std::int32_t milliseconds) override;
    void setProgress(std::int32_t percent) override;
    std::int32_t extractArchive(const GbkText& archivePath, const GbkText& folder, const ProgressHandler& onProgress,
                                const GbkText& topFolder) override;
    ExtractionFailure extractionFailure() const override { return extractor_.lastFailure(); }
    void openErrorPage(const GbkText& address) override;
    void hideWindow() override;

private:
    MainWindow& window_;
    ArchiveExtractor& extractor_;
};

}  // namespace onesetup
