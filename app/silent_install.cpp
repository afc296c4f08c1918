#include "app/silent_install.h"

#include <windows.h>
#include <ole2.h>

#include <optional>

#include "app/install_log_file.h"
#include "app/load_install_package.h"
#include "archive/archive_extractor.h"
#include "archive/extraction_paths.h"
#include "core/executable_name.h"
#include "core/package.h"
#include "core/system_text.h"
#include "core/window_procedure.h"
#include "install/default_folder.h"
#include "install/install_host.h"
#include "install/install_sequence.h"
#include "install/shortcut_launch.h"

namespace onesetup {
namespace {

const char* const helpTitle = "安装程序";

int exitCode(SilentExit code) { return static_cast<int>(code); }

// The host of an unattended install. It has a window that is never shown, so
// that the process can be asked to close as any program is (WM_CLOSE, as
// taskkill without /F sends it, or the end of the session): the engine then
// stops at its next status line or wait, as when a person closes the window.
class SilentHost : public InstallHost {
public:
    explicit SilentHost(InstallLogFile& log) : log_(log), extractor_(nullptr) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &ownedWindowProcedure<SilentHost>;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = className;
        RegisterClassExW(&windowClass);
        CreateWindowExW(0, className, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    }
    ~SilentHost() override {
        if (window_) DestroyWindow(window_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    bool addStatusLine(const GbkText& line) override {
        log_.write(line);
        return wait(0);
    }

    bool wait(std::int32_t milliseconds) override {
        const DWORD start = GetTickCount();
        const DWORD length = static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0);
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) cancelled_ = true;
                DispatchMessageW(&message);
            }
            const DWORD elapsed = GetTickCount() - start;
            if (cancelled_ || elapsed >= length) return !cancelled_;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, length - elapsed, QS_ALLINPUT);
        }
    }

    void setProgress(std::int32_t) override {}

    std::int32_t extractArchive(const GbkText& archivePath, const GbkText& folder, const ProgressHandler&) override {
        extractionTried_ = true;
        return extractor_.extractArchive(archivePath, folder);
    }

    // No page is opened: an unattended install shows nothing.
    void openErrorPage(const GbkText&) override {}
    void hideWindow() override {}

    // After a failed sequence: whether it got as far as unpacking.
    bool extractionTried() const { return extractionTried_; }

private:
    friend LRESULT CALLBACK onesetup::ownedWindowProcedure<SilentHost>(HWND, UINT, WPARAM, LPARAM);
    void attachWindow(HWND window) { window_ = window; }
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CLOSE || (message == WM_ENDSESSION && wParam)) {
            cancelled_ = true;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static constexpr const wchar_t* className = L"OneSetupUnattendedInstall";
    InstallLogFile& log_;
    ArchiveExtractor extractor_;  // its own hidden window, not a child
    HWND window_ = nullptr;
    bool cancelled_ = false;
    bool extractionTried_ = false;
};

// The switches and what they do, in the installer's words.
GbkText switchHelpText() {
    GbkText text = "用法：Setup.exe [/S] [/NORUN] [/LOG=<file>] [/D=<folder>]\r\n";
    for (const SwitchDescription& d : installSwitchTable) text = concatText({text, "\r\n", d.form, "    ", d.chinese});
    return text;
}

int install(const InstallSwitches& switches, InstallLogFile& log) {
    const PackageReading reading = readOwnPackage();
    if (reading.status != PackageStatus::Sound) {
        log.write(damagedPackageMessage(reading, executableName()));
        return exitCode(SilentExit::DamagedPackage);
    }
    const InstallSettings& settings = reading.settings;

    GbkText folder;
    if (!switches.targetFolder.empty()) {
        const std::optional<GbkText> given = gbkTextFromWide(switches.targetFolder);
        if (!given) {
            log.write("目标文件夹的路径含有无法识别的字符，不能安装到这个文件夹。");
            return exitCode(SilentExit::FolderNotWritable);
        }
        folder = *given;
    } else {
        const DefaultFolder proposed = resolveDefaultTargetFolder(settings.softwareName);
        if (proposed.internalError) {
            log.write(*proposed.internalError);
            return exitCode(SilentExit::FolderNotWritable);
        }
        folder = proposed.folder;
    }
    const GbkText targetFolder = targetFolderFor(folder);
    // An administrator names a folder that is often not there yet: it is made,
    // as the extraction makes the archive's own folders. One that cannot be
    // made fails at the archive's writing, with the window's log lines.
    if (!somethingExistsAt(targetFolder)) createFolderChain(targetFolder);

    SilentHost host(log);
    TemporaryArchive archive;
    InstalledItems installed;
    const InstallOutcome outcome = runInstallSequence(host, settings, targetFolder, GetCurrentProcessId(), archive,
                                                      settings.uninstallSection.empty() ? nullptr : &installed);
    if (outcome == InstallOutcome::WindowClosed) return exitCode(SilentExit::Cancelled);
    if (outcome == InstallOutcome::Failed) {
        return exitCode(host.extractionTried() ? SilentExit::UnpackingFailed : SilentExit::FolderNotWritable);
    }
    if (!leaveUninstaller(host, settings, targetFolder, installed)) return exitCode(SilentExit::Cancelled);
    const ProgramStart start = switches.noRun ? ProgramStart::No : ProgramStart::Yes;
    if (createShortcutAndLaunch(host, settings, targetFolder, start) != InstallOutcome::Succeeded)
        return exitCode(SilentExit::Cancelled);
    return exitCode(SilentExit::Installed);
}

}  // namespace

int showSwitchHelp(const InstallSwitches& switches) {
    GbkText text = switchHelpText();
    if (!switches.unknown.empty()) {
        const GbkText unknown = gbkTextFromWide(switches.unknown).value_or(GbkText("?"));
        text = concatText({"无法识别的命令行参数：", unknown, "\r\n\r\n", text});
    }
    MessageBoxW(nullptr, wideFromGbk(text).c_str(), wideFromGbk(helpTitle).c_str(),
                MB_OK | (switches.unknown.empty() ? MB_ICONINFORMATION : MB_ICONERROR) | MB_TASKMODAL);
    return switches.unknown.empty() ? 0 : exitCode(SilentExit::BadCommandLine);
}

int runSilentInstall(const InstallSwitches& switches) {
    if (!switches.unknown.empty() || switches.help) return exitCode(SilentExit::BadCommandLine);
    InstallLogFile log;
    if (!switches.logFile.empty()) {
        log = InstallLogFile(switches.logFile);
        if (!log.isOpen()) return exitCode(SilentExit::BadCommandLine);
    }
    // Relative paths, and the program started at the end, resolve against the
    // installer's own folder, as in the window.
    const std::optional<GbkText> ownFolder = executableFolder();
    if (!ownFolder) {
        log.write("安装程序所在文件夹的路径含有无法识别的字符，无法从这里安装。");
        return exitCode(SilentExit::DamagedPackage);
    }
    SetCurrentDirectoryW(wideFromGbk(*ownFolder).c_str());
    OleInitialize(nullptr);
    const int code = install(switches, log);
    log.write(concatText({"退出代码：", intToText(code)}));
    OleUninitialize();
    return code;
}

}  // namespace onesetup
