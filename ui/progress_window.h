// A small window with a line of text and a progress bar, for work that shows
// its progress without the installer's main window (the uninstaller). It has
// no close box: the work ends it. Laid out for the display's DPI, as the
// main window is.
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
    GdiObject<HFONT> font_;  // made when the DPI is not the system's; outlives the window
    WindowHandle frame_;
    HWND line_ = nullptr;
    HWND bar_ = nullptr;
};

}  // namespace onesetup
