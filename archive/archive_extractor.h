// ArchiveExtractor (ZIP压缩): unpacks every entry of a ZIP file into a folder
// and raises ExtractionProgress after every entry. The component owns a hidden
// child window through which the event is raised; the event reaches the
// handler only while that window exists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/held_folders.h"
#include "core/gbk_text.h"

namespace onesetup {

class ArchiveExtractor {
public:
    // The handler gets the percentage of entries done; answering false asks
    // the walk to stop after the current entry, no answer or true changes nothing.
    using ProgressHandler = std::function<std::optional<bool>(std::int32_t percent)>;

    // parent may be null (a hidden top-level window is made instead).
    explicit ArchiveExtractor(HWND parent, int controlId = 0);
    ~ArchiveExtractor();
    ArchiveExtractor(const ArchiveExtractor&) = delete;
    ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

    void onExtractionProgress(ProgressHandler handler);
    HWND window() const;

    // 1 success (or stopped by the handler), 0 failure, -1 an argument absent
    // or no archive file. Given topFolder, the archive's entries lie in that
    // one folder, which stands for the destination itself ("Sample/a.txt"
    // lands in <destination>a.txt); an entry outside it is a failure.
    std::int32_t extractArchive(const std::optional<GbkText>& archivePath,
                                const std::optional<GbkText>& destinationFolder, const GbkText& topFolder = GbkText());

    // Where the last extraction stopped when it failed at a folder, a file or
    // a file's data (archive/held_folders.h); an empty path otherwise.
    const ExtractionFailure& lastFailure() const { return failure_; }

private:
    template <typename Owner>
    friend LRESULT CALLBACK ownedWindowProcedure(HWND, UINT, WPARAM, LPARAM);
    void attachWindow(HWND window);
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;  // null once the window is destroyed
    ProgressHandler handler_;
    ExtractionFailure failure_;
};

}  // namespace onesetup
