// A small window with a line of text and a progress bar, for work that shows
// its progress without the installer's main window (the uninstaller). It has
// no close box: the work ends it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

class ProgressWindow {
public:
    explicit ProgressWindow(const GbkText& title);  // shown at once, centred
    // The line and the bar (0 to 100), then the window's pending messages.
    void show(const GbkText& line, std::int32_t percent);
    HWND window() const { return frame_.get(); }

private:
    WindowHandle frame_;
    HWND line_ = nullptr;
    HWND bar_ = nullptr;
};

}  // namespace onesetup
