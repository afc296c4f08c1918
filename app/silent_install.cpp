#include "app/silent_install.h"

#include <windows.h>
#include <ole2.h>

#include <optional>

#include "app/install_log_file.h"
#include "app/load_install_package.h"
#include "archive/archive_extractor.h"
#include "archive/extraction_paths.h"
#include "core/executable_name.h"
#include "core/path_compare.h"
#include "core/package.h"
#include "core/system_text.h"
#include "core/uninstall_info.h"
#include "core/window_procedure.h"
#include "install/canonical_folder.h"
#include "install/default_folder.h"
#include "install/install_host.h"
#include "install/install_sequence.h"
#include "install/shortcut_launch.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"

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

    std::int32_t extractArchive(const GbkText& archivePath, const GbkText& folder, const ProgressHandler&,
                                const GbkText& topFolder) override {
        extractionTried_ = true;
        return extractor_.extractArchive(archivePath, folder, topFolder);
    }
    ExtractionFailure extractionFailure() const override { return extractor_.lastFailure(); }

    // No page is opened: an unattended install shows nothing.
    void openErrorPage(const GbkText&) override {}
    void hideWindow() override {}
    void logDetail(const GbkText& line) override { log_.write(line); }

    // After a failed sequence: whether it got as far as unpacking.
    bool extractionTried() const { return extractionTried_; }
    bool showsAdvice() const override { return false; }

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

// The switches, what they do and the exit codes, in the installer's words.
GbkText switchHelpText() {
    GbkText text =
        "用法：Setup.exe [/S] [/RUN] [/NORUN] [/NOSHORTCUT] [/ALLOWDOWNGRADE] [/LOG=<file>] [/D=<folder> | /DIR=<folder>]\r\n";
    for (const SwitchDescription& d : installSwitchTable) text = concatText({text, "\r\n", d.form, "    ", d.chinese});
    text = concatText({text, "\r\n\r\n静默安装的退出代码："});
    for (const ExitCodeDescription& e : silentExitTable)
        text = concatText({text, "\r\n", intToText(static_cast<std::int32_t>(e.code)), "    ", e.chinese});
    return text;
}

// Why the command line is refused, naming what the fault names.
GbkText faultText(const InstallSwitches& switches) {
    const GbkText named = gbkTextFromWide(switches.unknown).value_or(GbkText("?"));
    switch (switches.fault) {
        case SwitchFault::None: break;
        case SwitchFault::UnknownSwitch: return concatText({"无法识别的命令行参数：", named});
        case SwitchFault::SwitchAfterFolder:
            return concatText({"命令行参数 ", named, " 写在了文件夹之后：/D= 或 /DIR= 必须是最后一个参数。"});
        case SwitchFault::FolderNotFull:
            return concatText({"文件夹必须是完整路径（例如 C:\\Apps 或 \\\\server\\share\\Apps），"
                               "相对路径会随当前文件夹而变：",
                               named});
        case SwitchFault::FolderStream:
            return concatText({"文件夹的路径中除盘符后以外不能有冒号（那会写入文件的数据流）：", named});
        case SwitchFault::FolderDeviceName:
            return concatText({"文件夹的路径中含有设备名（如 NUL、CON、COM1），写入的文件会丢失：", named});
        case SwitchFault::FolderDriveRoot:
            return concatText({"/DIR= 指定的是软件自己的文件夹，不能是驱动器或共享的根目录（卸载时会拒绝删除其中的文件）：",
                               named});
    }
    return GbkText();
}

// The process runs as LocalSystem (a deployment service): its own desktop
// is one nobody sees.
bool runsAsLocalSystem() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const WinHandle owner(token);
    union {
        TOKEN_USER user;
        BYTE bytes[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    } buffer{};
    DWORD size = 0;
    return GetTokenInformation(owner.get(), TokenUser, &buffer, sizeof buffer, &size) &&
           IsWellKnownSid(buffer.user.User.Sid, WinLocalSystemSid);
}

// A newer version installed: refused unless allowed. False when the install
// must not go on.
bool downgradeAllowed(const InstallSwitches& switches, const RecordedInstall& recorded, const GbkText& version,
                      InstallLogFile& log) {
    const std::optional<int> order = compareVersions(recorded.version, version);
    if (!order || *order <= 0) return true;
    if (!switches.allowDowngrade) {
        log.write(concatText({"已安装较新的版本 ", recorded.version, "（这个安装包是 ", version,
                              "），没有安装。要安装这个较旧的版本，请加 /ALLOWDOWNGRADE。"}));
        return false;
    }
    log.write(concatText({"已安装较新的版本 ", recorded.version, "，按 /ALLOWDOWNGRADE 安装较旧的版本 ", version, "。"}));
    return true;
}

int install(const InstallSwitches& switches, InstallLogFile& log) {
    const PackageReading reading = readOwnPackage();
    if (reading.status != PackageStatus::Sound) {
        log.write(damagedPackageMessage(reading, executableName()));
        return exitCode(SilentExit::DamagedPackage);
    }
    const InstallSettings& settings = reading.settings;
    const std::optional<UninstallInfo> info = parseUninstallInfo(settings.uninstallSection);
    log.write(concatText({"版本：", info && !info->version.empty() ? info->version : GbkText("（未注明）")}));

    // An earlier install of the same software: its entry says where and which version.
    const std::optional<RecordedInstall> recorded = readUninstallEntry(settings.softwareName);
    if (recorded) {
        log.write(concatText({"已安装：", recorded->folder, "（版本 ",
                              recorded->version.empty() ? GbkText("未注明") : recorded->version, "）"}));
        if (info && !downgradeAllowed(switches, *recorded, info->version, log))
            return exitCode(SilentExit::NewerVersionInstalled);
    }

    std::optional<InstallTarget> chosen;
    const std::wstring_view named = switches.programFolder.empty() ? switches.targetFolder : switches.programFolder;
    if (!named.empty()) {
        const std::optional<GbkText> given = gbkTextFromWide(named);
        if (!given) {
            log.write("目标文件夹的路径含有无法识别的字符，不能安装到这个文件夹。");
            return exitCode(SilentExit::FolderNotWritable);
        }
        chosen = targetFolderFor(*given);
        if (!switches.programFolder.empty()) {
            // The archive's one top-level folder becomes the program folder.
            const std::optional<GbkText> top = singleTopFolder(settings.programArchive);
            if (!top) {
                log.write("安装包的压缩包顶层不是唯一的一个文件夹，不能用 /DIR= 安装到指定的软件文件夹，请改用 /D=。");
                return exitCode(SilentExit::BadCommandLine);
            }
            chosen = InstallTarget::programFolderFor(*top, targetFolderFor(*given));
        }
    } else if (recorded) {
        // An upgrade goes where the software is, however it got there (/DIR= included).
        chosen = recordedTarget(settings, recorded->folder);
    }
    if (!chosen) {
        const DefaultFolder proposed = resolveDefaultTargetFolder(settings.softwareName);
        if (proposed.internalError) {
            log.write(*proposed.internalError);
            return exitCode(SilentExit::FolderNotWritable);
        }
        chosen = InstallTarget(proposed.folder);
    }
    const InstallTarget& targetFolder = *chosen;
    const GbkText softwareFolder = targetFolder.softwareFolder(settings.softwareName);
    log.write(concatText({"安装文件夹：", softwareFolder}));
    if (recorded && !samePathText(canonicalFolder(softwareFolder).value_or(softwareFolder), recorded->folder))
        log.write(concatText({"注意：已安装的一份在 ", recorded->folder, "，这次安装到另一个文件夹，原来的一份不会被删除。"}));

    SilentHost host(log);
    TemporaryArchive archive;
    InstalledItems installed;
    SequenceOptions options;
    options.waitOnlyAfterEnding = true;
    // An administrator names a folder that is often not there yet: it is made
    // once the space is checked. One that cannot be made fails at the
    // archive's writing, with the window's log lines.
    options.makeTargetFolder = true;
    const InstallOutcome outcome = runInstallSequence(host, settings, targetFolder, GetCurrentProcessId(), archive,
                                                      settings.uninstallSection.empty() ? nullptr : &installed, options);
    if (outcome == InstallOutcome::WindowClosed) return exitCode(SilentExit::Cancelled);
    if (outcome == InstallOutcome::NoSpace) return exitCode(SilentExit::DiskFull);
    if (outcome == InstallOutcome::Failed) {
        return exitCode(host.extractionTried() ? SilentExit::UnpackingFailed : SilentExit::FolderNotWritable);
    }
    // A machine-wide install (as LocalSystem, or with its entry below HKLM)
    // puts the shortcut where every user sees it.
    ShortcutPlace shortcut = switches.noShortcut   ? ShortcutPlace::None
                             : runsAsLocalSystem() ? ShortcutPlace::AllUsers
                                                   : ShortcutPlace::CurrentUser;
    switch (leaveUninstaller(host, settings, targetFolder, installed, shortcut, true)) {
        case UninstallerOutcome::Written: break;
        case UninstallerOutcome::NotWritten: return exitCode(SilentExit::UninstallerNotWritten);
        case UninstallerOutcome::WindowClosed: return exitCode(SilentExit::Cancelled);
    }
    // Unattended, the program starts only when asked: under a deployment
    // service it would run as that service's account.
    const ProgramStart start = switches.run && !switches.noRun ? ProgramStart::Yes : ProgramStart::No;
    if (createShortcutAndLaunch(host, settings, targetFolder, start, shortcut) != InstallOutcome::Succeeded)
        return exitCode(SilentExit::Cancelled);
    return exitCode(SilentExit::Installed);
}

}  // namespace

int showSwitchHelp(const InstallSwitches& switches) {
    GbkText text = switchHelpText();
    // The window's path box holds the folder below which the software goes:
    // /DIR= names the software's own folder, which it cannot show.
    const bool programFolderInWindow = switches.fault == SwitchFault::None && !switches.programFolder.empty();
    if (programFolderInWindow)
        text = concatText({"/DIR= 只用于静默安装（/S）；显示窗口安装时请用 /D= 指定上级文件夹。\r\n\r\n", text});
    if (switches.fault != SwitchFault::None) text = concatText({faultText(switches), "\r\n\r\n", text});
    MessageBoxW(nullptr, wideFromGbk(text).c_str(), wideFromGbk(helpTitle).c_str(),
                MB_OK | (switches.help ? MB_ICONINFORMATION : MB_ICONERROR) | MB_TASKMODAL);
    return switches.fault == SwitchFault::None && !programFolderInWindow ? 0 : exitCode(SilentExit::BadCommandLine);
}

int runSilentInstall(const InstallSwitches& switches) {
    InstallLogFile log;
    if (!switches.logFile.empty()) {
        log = InstallLogFile(switches.logFile);
        if (!log.isOpen()) {
            log.reportRefusal();
            return exitCode(SilentExit::BadCommandLine);
        }
    }
    // What an administrator needs first to act on a log: what ran, and how.
    log.write(concatText({"命令行：", gbkTextFromWide(GetCommandLineW()).value_or(GbkText("?"))}));
    log.write(concatText({"安装程序：", executablePath().value_or(GbkText("?"))}));
    if (switches.fault != SwitchFault::None || switches.help) {
        if (switches.fault != SwitchFault::None) log.write(faultText(switches));
        log.write(concatText({"退出代码：", intToText(exitCode(SilentExit::BadCommandLine))}));
        return exitCode(SilentExit::BadCommandLine);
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
