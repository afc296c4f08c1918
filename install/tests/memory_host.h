// The install engine's host over memory, for the engine's tests. Every
// request is written to a journal as one line ("line <text>", "wait <ms>",
// "progress <percent>", "extract", "error page <address>", "hide", "detail
// <text>" for a line of the unattended log only), with
// " [archive]" added while the watched archive file is on disk, so a test
// sees the order of the steps and the lengths of the waits. The "window" can
// be closed during any one log line or wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/install_host.h"

namespace onesetup::testing {

class MemoryHost : public InstallHost {
public:
    std::vector<std::string> journal;
    // The window is closed during the n-th log line or wait (counted from 1
    // over both); 0 keeps it open.
    int closeDuringWait = 0;
    // What extractArchive answers without unpacking; nothing: it unpacks for
    // real with the archive component and forwards its progress.
    std::optional<std::int32_t> extractionResult;
    // The file whose presence each journal line notes.
    std::string watchedArchive;

    bool windowExists() const { return closeDuringWait == 0 || waits_ < closeDuringWait; }

    bool addStatusLine(const GbkText& line) override;
    bool wait(std::int32_t milliseconds) override;
    void setProgress(std::int32_t percent) override;
    std::int32_t extractArchive(const GbkText& archivePath, const GbkText& folder, const ProgressHandler& onProgress,
                                const GbkText& topFolder) override;
    void openErrorPage(const GbkText& address) override;
    void hideWindow() override;
    void logDetail(const GbkText& line) override;

private:
    void note(const std::string& request);
    bool waitDone();

    int waits_ = 0;
};

}  // namespace onesetup::testing
