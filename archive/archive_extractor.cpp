// The ArchiveExtractor component: its hidden window and its event. The walk
// itself is in extract_archive.cpp.
#include "archive/archive_extractor.h"

#include <utility>

#include "archive/extractor_events.h"
#include "core/window_procedure.h"

namespace onesetup {

namespace {

// Registered once for the process and shared by every ArchiveExtractor.
constexpr wchar_t extractorWindowClass[] = L"OnesetupArchiveExtractor";

HINSTANCE moduleInstance() { return GetModuleHandleW(nullptr); }

}  // namespace

ArchiveExtractor::ArchiveExtractor(HWND parent, int controlId) {
    // The static initialiser registers the class on the first construction only; a class already
    // registered counts as success. When registration fails no window is made, window_ stays null
    // and the event never reaches a handler.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &ownedWindowProcedure<ArchiveExtractor>;
        windowClass.hInstance = moduleInstance();
        windowClass.lpszClassName = extractorWindowClass;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return;
    // A child of parent when one is given, otherwise a top-level popup; without WS_VISIBLE it is
    // never shown.
    const DWORD style = parent ? WS_CHILD : WS_POPUP;  // never visible
    const HMENU id = parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)) : nullptr;
    // this is passed as the creation parameter so the window procedure can reach this object.
    CreateWindowExW(0, extractorWindowClass, L"", style, 0, 0, 0, 0, parent, id, moduleInstance(), this);
}

ArchiveExtractor::~ArchiveExtractor() {
    if (window_) DestroyWindow(window_);
}

void ArchiveExtractor::onExtractionProgress(ProgressHandler handler) { handler_ = std::move(handler); }

HWND ArchiveExtractor::window() const { return window_; }

void ArchiveExtractor::attachWindow(HWND window) { window_ = window; }

LRESULT ArchiveExtractor::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == extractionProgressMessage) {
        if (!handler_) return noAnswer;
        // A copy, so a handler that binds another handler does not destroy itself.
        const ProgressHandler handler = handler_;
        // wParam carries the percentage of entries done.
        const std::optional<bool> answer = handler(static_cast<std::int32_t>(wParam));
        if (!answer) return noAnswer;
        // No handler or no answer gives noAnswer; true and false map to answerTrue and
        // answerFalse.
        return *answer ? answerTrue : answerFalse;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace onesetup
