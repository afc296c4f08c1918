#include "install/shortcut_launch.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

constexpr std::int32_t waitAfterLaunch = 1000;  // ms: the installed program comes up before the installer goes

}  // namespace

InstallOutcome createShortcutAndLaunch(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                       ProgramStart programStart, ShortcutPlace place) {
    // The line only when a shortcut is to be made (not under /NOSHORTCUT).
    if (place != ShortcutPlace::None && !host.addStatusLine("正在创建桌面快捷方式图标！"))
        return InstallOutcome::WindowClosed;
    const ShortcutParts parts = shortcutParts(settings.shortcutSpec, settings.softwareName);
    // No desktop folder, no shortcut: never one in whatever the current folder is.
    const GbkText link = shortcutLinkPath(place, settings);
    if (!link.empty()) {
        const ShortcutSaved saved = createShortcut(link, target.pathOf(parts.target), parts.description);
        host.logDetail(saved.saved ? concatText({"快捷方式：", link}) : saved.problem);
    }

    if (programStart == ProgramStart::No) {
        // An unattended install told not to start the program (/NORUN).
        return host.addStatusLine("安装成功！") ? InstallOutcome::Succeeded : InstallOutcome::WindowClosed;
    }
    if (!host.addStatusLine("安装成功！正在打开软件主程序！")) return InstallOutcome::WindowClosed;
    host.hideWindow();
    const InstallTarget::Split command = target.split(settings.runAfterCommand);
    if (std::optional<ProgramLaunch> launch = resolveRunAfterCommand(command.base, command.rest))
        startProgram(*launch);
    host.wait(waitAfterLaunch);
    return InstallOutcome::Succeeded;
}

std::int32_t startProgram(const ProgramLaunch& launch) {
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION created;
    ZeroMemory(&created, sizeof created);

    // CreateProcessW may write into its command line.
    WideText commandLine = wideFromGbk(launch.commandLine);
    if (!CreateProcessW(wideFromGbk(launch.program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created))
        return 0;
    WinHandle process(created.hProcess);
    WinHandle thread(created.hThread);
    WaitForInputIdle(process.get(), 1000);
    return 1;
}

}  // namespace onesetup
