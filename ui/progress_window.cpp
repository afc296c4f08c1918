#include "ui/progress_window.h"

#include <commctrl.h>

#include "core/system_text.h"
#include "ui/progress_class.h"

namespace onesetup {
namespace {

constexpr int width = 400;
constexpr int height = 120;

}  // namespace

ProgressWindow::ProgressWindow(const GbkText& title) {
    registerProgressClass();
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // A static control serves as the frame: no class of its own to register,
    // and it draws its background itself.
    frame_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME, L"STATIC", wideFromGbk(title).c_str(),
                                 WS_POPUP | WS_CAPTION | WS_VISIBLE, left, top, width, height, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr));
    if (!frame_) return;
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    line_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS, 12, 12,
                            width - 30, 18, frame_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(line_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    bar_ = CreateWindowExW(WS_EX_STATICEDGE, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 12, 40, width - 30, 18,
                           frame_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    show(GbkText(), 0);
}

void ProgressWindow::show(const GbkText& line, std::int32_t percent) {
    if (!frame_) return;
    SetWindowTextW(line_, wideFromGbk(line).c_str());
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent < 0 ? 0 : percent > 100 ? 100 : percent), 0);
    UpdateWindow(frame_.get());
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace onesetup
