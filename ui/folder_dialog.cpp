/*
 * Shows the shell's folder browser modally and returns the chosen path as GBK text. A ModalScope
 * on the stack disables the calling thread's enabled top-level windows. Its destructor runs on
 * every return path, enables them again and restores the foreground and active windows. The chosen
 * item list becomes a file-system path and then GBK; a path that GBK cannot hold is reported
 * through outsideGbk with an empty path.
 */
#include "ui/folder_dialog.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// Holds only the windows this code disabled, so windows that were already disabled stay disabled
// afterwards.
struct ThreadWindows {
    std::vector<HWND> disabled;
};

BOOL CALLBACK disableWindow(HWND window, LPARAM param) {
    if (IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        reinterpret_cast<ThreadWindows*>(param)->disabled.push_back(window);
    }
    // Returning TRUE keeps the enumeration going over every window of the thread.
    return TRUE;
}

// Every top-level window of the program is disabled while the dialog is open
// and enabled again afterwards; the foreground and the active window come back.
class ModalScope {
public:
    // The foreground and active windows are read before anything is disabled.
    ModalScope() : foreground_(GetForegroundWindow()), active_(GetActiveWindow()) {
        EnumThreadWindows(GetCurrentThreadId(), disableWindow, reinterpret_cast<LPARAM>(&windows_));
    }
    ~ModalScope() {
        for (HWND window : windows_.disabled) {
            // Skips a window that was destroyed while the dialog was open.
            if (IsWindow(window)) EnableWindow(window, TRUE);
        }
        if (foreground_ && IsWindow(foreground_)) SetForegroundWindow(foreground_);
        if (active_ && IsWindow(active_)) SetActiveWindow(active_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    // The window that was active at construction, or null if there was none; the dialog is owned
    // by it.
    HWND owner() const { return active_; }

private:
    HWND foreground_;
    HWND active_;
    ThreadWindows windows_;
};

}  // namespace

FolderChoice browseForFolder(const GbkText& title, bool filesToo) {
    ModalScope modal;
    wchar_t displayName[MAX_PATH] = {};
    const WideText wideTitle = wideFromGbk(title);
    BROWSEINFOW info{};
    info.hwndOwner = modal.owner();
    info.pidlRoot = nullptr;  // the desktop: the whole shell namespace
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_EDITBOX | (filesToo ? BIF_BROWSEINCLUDEFILES : 0);
    // Null on Cancel.
    const ShellItemList chosen(SHBrowseForFolderW(&info));
    if (!chosen) return FolderChoice{};
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(chosen.get(), path)) return FolderChoice{};  // no file-system path
    const std::optional<GbkText> gbk = gbkTextFromWide(path);
    if (!gbk) return FolderChoice{GbkText(), true};
    return FolderChoice{*gbk, false};
}

}  // namespace onesetup
