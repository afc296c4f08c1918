#include "app/uninstaller.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "app/install_log_file.h"
#include "app/uninstaller_copy.h"
#include "core/executable_name.h"
#include "core/handles.h"
#include "core/install_switches.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "core/system_text.h"
#include "core/uninstall_info.h"
#include "install/checked_removal.h"
#include "install/uninstall_entry.h"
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

std::string readSmallFile(const GbkText& path) {
    const ByteSet bytes = mapFileReadOnly(path);
    return std::string(bytes.asStringView());
}

GbkText logSwitch(std::wstring_view logFile) {
    if (logFile.empty()) return GbkText();
    const std::optional<GbkText> path = gbkTextFromWide(logFile);
    return path ? concatText({"/LOG=\"", *path, "\" "}) : GbkText();
}

GbkText folderRefusedText(const GbkText& folder) {
    return concatText(
        {"文件夹 ", folder, " 是一个链接，或者不是卸载信息中记录的文件夹。\r\n\r\n为安全起见，没有删除任何文件。"});
}

// Asks, removes, tells. The folder ends with a backslash.
int uninstall(const GbkText& folder, bool silent, InstallLogFile& log) {
    log.write(concatText({"卸载文件夹：", folder}));
    const std::optional<UninstallList> list = readUninstallList(folder);
    if (!list) {
        log.write(concatText({"卸载信息文件 ", folder, uninstallListFileName, " 缺失或已经损坏，没有删除任何文件。"}));
        if (!silent) {
            message(concatText({"卸载信息文件 ", folder, uninstallListFileName,
                                " 缺失或已经损坏，无法确定要删除哪些文件。\r\n\r\n为安全起见，没有删除任何文件。"
                                "请重新安装本软件，然后再卸载。"}),
                    uninstallerTitle, MB_OK | MB_ICONERROR);
        }
        return exitCode(UninstallExit::ListUnusable);
    }
    if (const std::optional<RecordedInstall> recorded = readUninstallEntry(list->softwareName))
        log.write(concatText({"版本：", recorded->version.empty() ? GbkText("（未注明）") : recorded->version}));
    if (!installFolderIsExact(folder)) {
        log.write(folderRefusedText(folder));
        if (!silent) message(folderRefusedText(folder), uninstallerTitle, MB_OK | MB_ICONERROR);
        return exitCode(UninstallExit::ListUnusable);
    }
    const GbkText title = concatText({list->displayName, " 卸载"});
    if (!silent && message(concatText({"确定要完全移除 ", list->displayName, " 及其所有组件吗？"}), title,
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
        return exitCode(UninstallExit::Cancelled);

    std::unique_ptr<ProgressWindow> progress;
    if (!silent) progress = std::make_unique<ProgressWindow>(title);
    const RemovalResult result = removeInstalledItems(
        *list, GetCurrentProcessId(), [&progress, &log](const GbkText& line, std::int32_t percent) {
            log.write(line);
            if (progress) progress->show(line, percent);
        });
    progress.reset();
    if (result.folderRefused) {
        log.write(folderRefusedText(folder));
        if (!silent) message(folderRefusedText(folder), uninstallerTitle, MB_OK | MB_ICONERROR);
        return exitCode(UninstallExit::ListUnusable);
    }
    log.write(concatText({"卸载信息：", list->currentUser ? "HKCU\\" : "HKLM\\",
                          uninstallEntryKeys, list->softwareName,
                          "（64 位视图）", result.entryRemoved ? "已删除" : "未删除"}));
    GbkText leftLines;
    for (const LeftItem& item : result.left) {
        const GbkText line = concatText({"未删除：", item.path, "（", leftReasonText(item.reason), "）"});
        log.write(line);
        leftLines = concatText({leftLines, "\r\n", line});
    }
    if (!silent) {
        const GbkText text =
            result.left.empty()
                ? concatText({list->displayName, " 已成功地从您的计算机中移除。"})
                : concatText({list->displayName, " 没有完全卸载，以下 ", intToText(static_cast<std::int32_t>(result.left.size())),
                              " 项留了下来：", leftLines,
                              "\r\n\r\n关闭使用这些文件的程序后，可以再次运行卸载程序：", folder, uninstallerFileName});
        message(text, title, MB_OK | (result.left.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
    }
    // A path outside the folder (a list someone changed) is named, never deleted, and not waited for.
    const bool leftInside = std::any_of(result.left.begin(), result.left.end(),
                                        [](const LeftItem& item) { return item.reason != LeftReason::OutsideFolder; });
    if (leftInside) return exitCode(UninstallExit::PartlyRemoved);
    return exitCode(result.entryRemoved ? UninstallExit::Removed : UninstallExit::EntryLeft);
}

int uninstallAndLog(const GbkText& folder, bool silent, std::wstring_view logFile) {
    InstallLogFile log;
    if (!logFile.empty()) {
        log = InstallLogFile(logFile);
        if (!log.isOpen()) {
            log.reportRefusal();
            if (!silent) message(log.refusal(), uninstallerTitle, MB_OK | MB_ICONERROR);
            return exitCode(UninstallExit::BadCommandLine);
        }
    }
    // What ran, first, as in the installer's log.
    log.write(concatText({"命令行：", gbkTextFromWide(GetCommandLineW()).value_or(GbkText("?"))}));
    log.write(concatText({"卸载程序：", executablePath().value_or(GbkText("?"))}));
    const int code = uninstall(folder, silent, log);
    log.write(concatText({"退出代码：", intToText(code)}));
    return code;
}

// The copy's last step: uninst.exe has ended (or ends within moments). Only
// the copy this uninstall made may do it: its token is the one beside it.
int cleanUp(const GbkText& token, const GbkText& folder) {
    const std::optional<GbkText> own = executablePath();
    if (!own || token.empty()) return exitCode(UninstallExit::BadCommandLine);
    const GbkText tokenFile = tokenFileOf(*own);
    if (readSmallFile(tokenFile) != token.str()) return exitCode(UninstallExit::BadCommandLine);
    DeleteFileW(wideFromGbk(tokenFile).c_str());

    // uninst.exe may still be ending: it is retried while it is in use. Like
    // every other deletion of the uninstall, it goes through a checked handle.
    const GbkText uninstaller = concatText({folder, uninstallerFileName});
    for (int attempt = 0; attempt < 100 && removeCheckedFile(uninstaller) == Removal::Left; ++attempt) Sleep(100);
    removeCheckedFolder(folder);
    // The copy itself goes where the system lets it; else the next uninstaller sweeps it.
    sweepUninstallerCopies();
    return 0;
}

// uninst.exe as started from the list of installed programs.
int runFromCopy(bool silent, std::wstring_view logFile) {
    const std::optional<GbkText> own = executablePath();
    const std::optional<GbkText> folder = executableFolder();
    if (!own || !folder) return exitCode(UninstallExit::ListUnusable);

    sweepUninstallerCopies();
    // Held until the last start from it has happened (app/uninstaller_copy.h).
    // A copy changed in the moment between its writing and its holding is
    // refused; a new one in a new folder is tried, so that another program
    // racing for that moment cannot make the uninstall run in place (and
    // leave uninst.exe) just by trying.
    const ByteSet image = mapFileReadOnly(*own);
    std::optional<UninstallerCopy> copy;
    for (int attempt = 0; attempt < 3 && !copy; ++attempt) copy = makeUninstallerCopy(image);
    // No copy: the work runs here, and uninst.exe and its folder stay.
    if (!copy) return uninstallAndLog(*folder, silent, logFile);

    const GbkText folderSwitch = concatText({"/D=", *folder});
    const WinHandle work = start(copy->program, concatText({silent ? "/S " : "", logSwitch(logFile), folderSwitch}));
    DWORD code = static_cast<DWORD>(exitCode(UninstallExit::ListUnusable));
    if (work) {
        WaitForSingleObject(work.get(), INFINITE);
        GetExitCodeProcess(work.get(), &code);
    }
    // With items left, uninst.exe and its list stay so that it can be run again.
    const bool removed = work && (code == static_cast<DWORD>(exitCode(UninstallExit::Removed)) ||
                                  code == static_cast<DWORD>(exitCode(UninstallExit::EntryLeft)));
    const WinHandle last =
        removed ? start(copy->program, concatText({"/_CLEANUP ", copy->token, " ", folderSwitch})) : WinHandle();
    if (!last) {
        discardUninstallerCopy(*copy);  // not started for the last step: it goes now
        return static_cast<int>(code);
    }
    // The copy and its folder stay held until the last step has taken its
    // token (it deletes the file once it has read it), or has ended.
    const GbkText token = tokenFileOf(copy->program);
    for (int wait = 0; wait < 200 && GetFileAttributesW(wideFromGbk(token).c_str()) != INVALID_FILE_ATTRIBUTES; ++wait)
        if (WaitForSingleObject(last.get(), 50) == WAIT_OBJECT_0) break;
    return static_cast<int>(code);
}

}  // namespace

bool runsAsUninstaller() {
    const std::optional<GbkText> own = executablePath();
    return own && carriesUninstallerBlock(mapFileReadOnly(*own));
}

int runUninstaller(std::wstring_view arguments) {
    const bool cleanup = arguments.substr(0, std::wstring_view(cleanupSwitch).size()) == cleanupSwitch;
    std::wstring_view token;
    if (cleanup) {
        arguments.remove_prefix(std::wstring_view(cleanupSwitch).size());
        while (!arguments.empty() && arguments.front() == L' ') arguments.remove_prefix(1);
        const std::size_t end = std::min(arguments.find(L' '), arguments.size());
        token = arguments.substr(0, end);
        arguments.remove_prefix(end);
    }
    const InstallSwitches switches = parseInstallSwitches(arguments);
    if (switches.fault != SwitchFault::None || switches.help || switches.noRun || switches.run ||
        switches.noShortcut || !switches.programFolder.empty() || (cleanup && switches.targetFolder.empty())) {
        if (!switches.silent && !cleanup)
            message("用法：uninst.exe [/S] [/LOG=<file>]\r\n\r\n/S    静默卸载，不询问，不显示窗口\r\n"
                    "/LOG=<file>    把卸载过程逐行写入该文件（UTF-8，每行带时间）",
                    uninstallerTitle, MB_OK | (switches.help ? MB_ICONINFORMATION : MB_ICONERROR));
        return exitCode(UninstallExit::BadCommandLine);
    }
    if (switches.targetFolder.empty()) return runFromCopy(switches.silent, switches.logFile);
    const std::optional<GbkText> given = gbkTextFromWide(switches.targetFolder);
    if (!given) return exitCode(UninstallExit::ListUnusable);
    const GbkText folder = rightText(*given, 1) == "\\" ? *given : concatText({*given, "\\"});
    if (cleanup) {
        const std::optional<GbkText> tokenText = gbkTextFromWide(token);
        return cleanUp(tokenText.value_or(GbkText()), folder);
    }
    return uninstallAndLog(folder, switches.silent, switches.logFile);
}

}  // namespace onesetup
