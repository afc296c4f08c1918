/*
 * Builds a small popup whose frame is a captioned static control, holding a one-line text and a
 * progress bar, each sized in 96-DPI pixels and scaled to the DPI of the monitor the frame lands
 * on. The constructor shows it at once, and show updates both children and then empties the
 * thread's message queue, so the window repaints during long work.
 */
#include "ui/progress_window.h"

#include <commctrl.h>

#include "core/system_text.h"
#include "ui/display_scale.h"
#include "ui/progress_class.h"

namespace onesetup {
namespace {

// At 96 DPI.
constexpr int width = 400;
constexpr int height = 120;

// Centres on the primary screen's size: with a 1920-pixel-wide screen and a 400-pixel window, left
// is (1920 - 400) / 2 = 760.
RECT centred(int dpi) {
    const int w = scaledForDpi(width, dpi);
    const int h = scaledForDpi(height, dpi);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    return RECT{left, top, left + w, top + h};
}

}  // namespace

ProgressWindow::ProgressWindow(const GbkText& title) {
    registerProgressClass();
    int dpi = systemDpi();
    RECT frame = centred(dpi);
    // A static control serves as the frame: no class of its own to register,
    // and it draws its background itself.
    frame_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME, L"STATIC", wideFromGbk(title).c_str(), WS_POPUP | WS_CAPTION,
                                 frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr));
    // Without a frame no children are made, and show returns at once.
    if (!frame_) return;
    // On a system with a scale per monitor the window's monitor may have another DPI.
    if (windowDpi(frame_.get()) != dpi) {
        dpi = windowDpi(frame_.get());
        frame = centred(dpi);
        SetWindowPos(frame_.get(), nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (dpi != systemDpi()) {
        const LOGFONTW gui = guiFontForDpi(dpi);
        font_.reset(CreateFontIndirectW(&gui));
    }
    const HFONT font = font_ ? font_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    auto at = [dpi](int pixels) { return scaledForDpi(pixels, dpi); };
    // SS_PATHELLIPSIS shortens a long path in its middle instead of wrapping it.
    line_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS, at(12),
                            at(12), at(width - 30), at(18), frame_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(line_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    bar_ = CreateWindowExW(WS_EX_STATICEDGE, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, at(12), at(40),
                           at(width - 30), at(18), frame_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(frame_.get(), SW_SHOW);
    // Sets the empty line and 0 %, and lets the window paint before the constructor returns.
    show(GbkText(), 0);
}

void ProgressWindow::show(const GbkText& line, std::int32_t percent) {
    if (!frame_) return;
    SetWindowTextW(line_, wideFromGbk(line).c_str());
    // Clamps to 0..100: -5 shows 0, 150 shows 100.
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent < 0 ? 0 : percent > 100 ? 100 : percent), 0);
    UpdateWindow(frame_.get());
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace onesetup
