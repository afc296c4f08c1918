// The end of a successful install: the desktop shortcut, the two last log
// lines, the window hidden and the installed program started.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "install/install_host.h"
#include "install/install_target.h"
#include "install/run_after_command.h"

namespace onesetup {

// The three fields of the shortcut setting ("target|link name|description"), each
// replaced by its default when missing or empty: softwareName\softwareName.exe,
// softwareName, and softwareName + " - 桌面快捷图标".
struct ShortcutParts {
    GbkText target;    // relative to the target folder
    GbkText linkName;  // without ".lnk"
    GbkText description;
};
ShortcutParts shortcutParts(const GbkText& shortcutSpec, const GbkText& softwareName);

// Where the desktop shortcut goes: nowhere (/NOSHORTCUT), the current user's
// desktop, or the desktop every user sees (a machine-wide unattended install).
enum class ShortcutPlace { None, CurrentUser, AllUsers };

// The link's path for the place, or the empty text for None or a desktop
// folder that cannot be named.
GbkText shortcutLinkPath(ShortcutPlace place, const InstallSettings& settings);

// Logs, creates the shortcut to the installed program below targetFolder
// (with its trailing backslash), logs, hides the window, starts the
// run-after command and waits one second. Succeeded, or WindowClosed when the
// window was closed during a log line (nothing further is done then). The
// program ends after it either way.
// With ProgramStart::No (an unattended install's /NORUN) the last line is
// "安装成功！", and neither the window is hidden nor the program started.
enum class ProgramStart { Yes, No };
// The line about the shortcut is logged only when one is to be made (a place
// other than None).
InstallOutcome createShortcutAndLaunch(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                       ProgramStart programStart = ProgramStart::Yes,
                                       ShortcutPlace place = ShortcutPlace::CurrentUser);

// The desktop folder with a trailing backslash (the current user's, or the
// one all users share), or the empty text.
GbkText desktopFolder(ShortcutPlace place = ShortcutPlace::CurrentUser);

// Saves a shell link at linkPath (".lnk" appended when the path holds no ".")
// to target, shown normally, with the description. 1 when saved, else 0.
std::int32_t createShortcut(const GbkText& linkPath, const GbkText& target, const GbkText& description);

// Starts the program with its command line in the installer's current
// folder and waits up to one second for it to become idle for input.
// 1 when the process was created, else 0.
std::int32_t startProgram(const ProgramLaunch& launch);

}  // namespace onesetup
