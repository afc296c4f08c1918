#include "install/shortcut_launch.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// The field at a 0-based index, or the fallback when it is missing or empty.
GbkText fieldOr(const TextList& fields, std::size_t index, const GbkText& fallback) {
    if (index < fields.size() && !fields[index].empty()) return fields[index];
    return fallback;
}

constexpr std::int32_t waitAfterLaunch = 1000;  // ms: the installed program comes up before the installer goes

// The three COM identifiers a shortcut takes, written out here: the system's
// uuid library would bring thousands of others into the installer with them.
const CLSID shellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID shellLinkInterface = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID persistFileInterface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace

ShortcutParts shortcutParts(const GbkText& shortcutSpec, const GbkText& softwareName) {
    const TextList fields = splitText(shortcutSpec, "|");
    ShortcutParts parts;
    parts.target = fieldOr(fields, 0, concatText({softwareName, "\\", softwareName, ".exe"}));
    parts.linkName = fieldOr(fields, 1, softwareName);
    parts.description = fieldOr(fields, 2, concatText({softwareName, " - 桌面快捷图标"}));
    return parts;
}

GbkText shortcutLinkPath(ShortcutPlace place, const InstallSettings& settings) {
    if (place == ShortcutPlace::None) return GbkText();
    const GbkText desktop = desktopFolder(place);
    if (desktop.empty()) return GbkText();
    return concatText({desktop, shortcutParts(settings.shortcutSpec, settings.softwareName).linkName, ".lnk"});
}

InstallOutcome createShortcutAndLaunch(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                       ProgramStart programStart, ShortcutPlace place) {
    // The line only when a shortcut is to be made (not under /NOSHORTCUT).
    if (place != ShortcutPlace::None && !host.addStatusLine("正在创建桌面快捷方式图标！"))
        return InstallOutcome::WindowClosed;
    const ShortcutParts parts = shortcutParts(settings.shortcutSpec, settings.softwareName);
    // No desktop folder, no shortcut: never one in whatever the current folder is.
    const GbkText link = shortcutLinkPath(place, settings);
    if (!link.empty()) createShortcut(link, target.pathOf(parts.target), parts.description);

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

GbkText desktopFolder(ShortcutPlace place) {
    wchar_t buffer[MAX_PATH] = {};
    const int which = place == ShortcutPlace::AllUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY;
    if (!SHGetSpecialFolderPathW(nullptr, buffer, which, FALSE)) return GbkText();
    // A desktop GBK cannot name gets no shortcut rather than one somewhere else.
    GbkText folder = gbkTextFromWide(buffer).value_or(GbkText());
    if (!folder.empty() && rightText(folder, 1) != "\\") folder = concatText({folder, "\\"});
    return folder;
}

std::int32_t createShortcut(const GbkText& linkPath, const GbkText& target, const GbkText& description) {
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(shellLinkClass, nullptr, CLSCTX_INPROC_SERVER, shellLinkInterface, link.out()))) return 0;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(persistFileInterface, file.out()))) return 0;

    link->SetPath(wideFromGbk(target).c_str());
    link->SetShowCmd(SW_SHOW);
    link->SetDescription(wideFromGbk(description).c_str());

    GbkText path = linkPath;
    if (findText(path, ".") < 1) path = concatText({path, ".lnk"});
    return SUCCEEDED(file->Save(wideFromGbk(path).c_str(), TRUE)) ? 1 : 0;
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
