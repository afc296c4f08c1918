#include "app/uninstaller.h"

#include <windows.h>

#include <memory>

#include "core/executable_name.h"
#include "core/handles.h"
#include "core/install_switches.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "core/system_text.h"
#include "install/uninstall_record.h"
#include "install/uninstall_removal.h"
#include "ui/progress_window.h"

namespace onesetup {
namespace {

const wchar_t cleanupSwitch[] = L"/_CLEANUP";
const char* const uninstallerTitle = "卸载程序";

int exitCode(UninstallExit code) { return static_cast<int>(code); }

int message(const GbkText& text, const GbkText& title, UINT style) {
    return MessageBoxW(nullptr, wideFromGbk(text).c_str(), wideFromGbk(title).c_str(), style | MB_TASKMODAL);
}

// Starts the program with the arguments; the process handle, or an empty one.
WinHandle start(const GbkText& program, const GbkText& arguments) {
    WideText commandLine = wideFromGbk(concatText({"\"", program, "\" ", arguments}));
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(wideFromGbk(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return WinHandle();
    CloseHandle(process.hThread);
    return WinHandle(process.hProcess);
}

GbkText folderRefusedText(const GbkText& folder) {
    return concatText(
        {"文件夹 ", folder, " 是一个链接，或者不是卸载信息中记录的文件夹。\r\n\r\n为安全起见，没有删除任何文件。"});
}

// Asks, removes, tells. The folder ends with a backslash.
int uninstall(const GbkText& folder, bool silent) {
    const std::optional<UninstallList> list = readUninstallList(folder);
    if (!list) {
        if (!silent) {
            message(concatText({"卸载信息文件 ", folder, uninstallListFileName,
                                " 缺失或已经损坏，无法确定要删除哪些文件。\r\n\r\n为安全起见，没有删除任何文件。"
                                "请重新安装本软件，然后再卸载。"}),
                    uninstallerTitle, MB_OK | MB_ICONERROR);
        }
        return exitCode(UninstallExit::ListUnusable);
    }
    if (!installFolderIsExact(folder)) {
        if (!silent) message(folderRefusedText(folder), uninstallerTitle, MB_OK | MB_ICONERROR);
        return exitCode(UninstallExit::ListUnusable);
    }
    const GbkText title = concatText({list->displayName, " 卸载"});
    if (!silent && message(concatText({"确定要完全移除 ", list->displayName, " 及其所有组件吗？"}), title,
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
        return exitCode(UninstallExit::Cancelled);

    std::unique_ptr<ProgressWindow> progress;
    if (!silent) progress = std::make_unique<ProgressWindow>(title);
    const RemovalResult result =
        removeInstalledItems(*list, GetCurrentProcessId(), [&progress](const GbkText& line, std::int32_t percent) {
            if (progress) progress->show(line, percent);
        });
    progress.reset();
    if (result.folderRefused) {
        if (!silent) message(folderRefusedText(folder), uninstallerTitle, MB_OK | MB_ICONERROR);
        return exitCode(UninstallExit::ListUnusable);
    }
    if (!silent) {
        const GbkText text = result.filesLeft == 0
                                 ? concatText({list->displayName, " 已成功地从您的计算机中移除。"})
                                 : concatText({list->displayName, " 已卸载，但有 ", intToText(result.filesLeft),
                                               " 个文件正在使用，无法删除。\r\n请关闭相关程序后手动删除：", folder});
        message(text, title, MB_OK | (result.filesLeft == 0 ? MB_ICONINFORMATION : MB_ICONWARNING));
    }
    if (result.filesLeft != 0) return exitCode(UninstallExit::PartlyRemoved);
    return exitCode(result.entryRemoved ? UninstallExit::Removed : UninstallExit::EntryLeft);
}

// The copy's last step: uninst.exe has ended (or ends within moments).
int cleanUp(const GbkText& folder) {
    const WideText uninstaller = wideFromGbk(concatText({folder, uninstallerFileName}));
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (DeleteFileW(uninstaller.c_str()) || GetFileAttributesW(uninstaller.c_str()) == INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(100);
    }
    RemoveDirectoryW(wideFromGbk(folder).c_str());
    // The copy itself: a running program cannot delete its own file.
    if (const std::optional<GbkText> own = executablePath())
        MoveFileExW(wideFromGbk(*own).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return 0;
}

// uninst.exe as started from the list of installed programs.
int runFromCopy(bool silent) {
    const std::optional<GbkText> own = executablePath();
    const std::optional<GbkText> folder = executableFolder();
    if (!own || !folder) return exitCode(UninstallExit::ListUnusable);

    wchar_t temporary[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temporary);
    const std::optional<GbkText> temporaryFolder =
        length > 0 && length <= MAX_PATH ? gbkTextFromWide(std::wstring_view(temporary, length)) : std::nullopt;
    const GbkText copy = temporaryFolder
                             ? concatText({*temporaryFolder, "onesetup-uninst-",
                                           intToText(static_cast<std::int32_t>(GetCurrentProcessId())), ".exe"})
                             : GbkText();
    if (copy.empty() || !CopyFileW(wideFromGbk(*own).c_str(), wideFromGbk(copy).c_str(), FALSE)) {
        // No copy: the work runs here, and uninst.exe goes at the next restart.
        const int code = uninstall(*folder, silent);
        if (code == exitCode(UninstallExit::Removed)) {
            MoveFileExW(wideFromGbk(*own).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            MoveFileExW(wideFromGbk(*folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
        return code;
    }

    const GbkText folderSwitch = concatText({"/D=", *folder});
    const WinHandle work = start(copy, silent ? concatText({"/S ", folderSwitch}) : folderSwitch);
    DWORD code = static_cast<DWORD>(exitCode(UninstallExit::ListUnusable));
    if (work) {
        WaitForSingleObject(work.get(), INFINITE);
        GetExitCodeProcess(work.get(), &code);
    }
    const bool removed = work && (code == static_cast<DWORD>(exitCode(UninstallExit::Removed)) ||
                                  code == static_cast<DWORD>(exitCode(UninstallExit::PartlyRemoved)) ||
                                  code == static_cast<DWORD>(exitCode(UninstallExit::EntryLeft)));
    if (!removed || !start(copy, concatText({"/_CLEANUP ", folderSwitch}))) {
        DeleteFileW(wideFromGbk(copy).c_str());
    }
    return static_cast<int>(code);
}

}  // namespace

bool runsAsUninstaller() {
    const std::optional<GbkText> own = executablePath();
    return own && carriesUninstallerBlock(mapFileReadOnly(*own));
}

int runUninstaller(std::wstring_view arguments) {
    const bool cleanup = arguments.substr(0, std::wstring_view(cleanupSwitch).size()) == cleanupSwitch;
    if (cleanup) {
        arguments.remove_prefix(std::wstring_view(cleanupSwitch).size());
        while (!arguments.empty() && arguments.front() == L' ') arguments.remove_prefix(1);
    }
    const InstallSwitches switches = parseInstallSwitches(arguments);
    if (!switches.unknown.empty() || switches.help || switches.noRun || !switches.logFile.empty()) {
        if (!switches.silent)
            message("用法：uninst.exe [/S]\r\n\r\n/S    静默卸载，不询问，不显示窗口", uninstallerTitle,
                    MB_OK | (switches.help ? MB_ICONINFORMATION : MB_ICONERROR));
        return exitCode(UninstallExit::BadCommandLine);
    }
    if (switches.targetFolder.empty()) return runFromCopy(switches.silent);
    const std::optional<GbkText> given = gbkTextFromWide(switches.targetFolder);
    if (!given) return exitCode(UninstallExit::ListUnusable);
    const GbkText folder = rightText(*given, 1) == "\\" ? *given : concatText({*given, "\\"});
    return cleanup ? cleanUp(folder) : uninstall(folder, switches.silent);
}

}  // namespace onesetup
