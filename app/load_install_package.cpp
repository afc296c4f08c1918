#include "app/load_install_package.h"

#include <windows.h>

#include "core/executable_name.h"
#include "core/handles.h"
#include "app/installer_state.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "core/system_text.h"
#include "app/startup.h"

namespace onesetup {
namespace {

[[noreturn]] void refuse(const PackageReading& reading) {
    GbkText text = damagedPackageMessage(reading, executableName());
    MessageBoxW(nullptr, wideFromGbk(text).c_str(), wideFromGbk(damagedPackageTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    exitProgram(0);
}

}  // namespace

PackageReading readOwnPackage() {
    // The package is read from the mapping, never copied: its sections,
    // the archive included, stay views of the executable's file.
    // Start-up made sure the path has a GBK form.
    ByteSet image = mapFileReadOnly(executablePath().value_or(GbkText()));
    BlockLocation block = locatePackageBlock(image);
    // A missing or broken block is a damaged package like any other: the
    // reader refuses whatever could be taken (possibly nothing).
    return readInstallPackage(block.package);
}

namespace {

// A large package's check takes a while (about 1.8 s for 1 GiB, far longer
// from a slow disk): the check runs on a thread of its own and, when it has
// not ended after a moment, a small window says what is going on until it
// has. The window goes before the main window shows.
constexpr DWORD noticeAfterMs = 300;

struct Reading {
    PackageReading result;
};

DWORD WINAPI readOnThread(LPVOID reading) {
    static_cast<Reading*>(reading)->result = readOwnPackage();
    return 0;
}

HWND showCheckNotice() {
    const int width = 320;
    const int height = 64;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND notice = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME, L"STATIC",
                                  wideFromGbk("正在检查安装程序的完整性，请稍候。。。").c_str(),
                                  WS_POPUP | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                                  (work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width,
                                  height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (notice != nullptr) {
        SendMessageW(notice, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        UpdateWindow(notice);
    }
    return notice;
}

PackageReading readOwnPackageWithNotice() {
    Reading reading;
    HANDLE thread = CreateThread(nullptr, 0, readOnThread, &reading, 0, nullptr);
    if (thread == nullptr) return readOwnPackage();
    const WinHandle owned(thread);
    if (WaitForSingleObject(thread, noticeAfterMs) == WAIT_TIMEOUT) {
        HWND notice = showCheckNotice();
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        if (notice != nullptr) DestroyWindow(notice);
    }
    WaitForSingleObject(thread, INFINITE);
    return std::move(reading.result);
}

}  // namespace

void loadInstallPackage() {
    PackageReading reading = readOwnPackageWithNotice();
    if (reading.status != PackageStatus::Sound) refuse(reading);
    installerState().settings = reading.settings;
}

}  // namespace onesetup
