// The end of a successful install: the desktop shortcut, the two last log
// lines, the window hidden and the installed program started.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "install/desktop_shortcut.h"
#include "install/install_host.h"
#include "install/install_target.h"
#include "install/run_after_command.h"

namespace onesetup {

// Logs, creates the shortcut to the installed program below targetFolder
// (with its trailing backslash), logs, hides the window, starts the
// run-after command and waits one second. Succeeded, or WindowClosed when the
// window was closed during a log line (nothing further is done then). The
// program ends after it either way.
// With ProgramStart::No (an unattended install's /NORUN) the last line is
// "安装成功！", and neither the window is hidden nor the program started.
enum class ProgramStart { Yes, No };
// The line about the shortcut is logged only when one is to be made (a place
// other than None); the unattended log then names the shortcut made, or says
// why none was (a link or a second name at its place, the system's error):
// the install goes on without it.
InstallOutcome createShortcutAndLaunch(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                       ProgramStart programStart = ProgramStart::Yes,
                                       ShortcutPlace place = ShortcutPlace::CurrentUser);

// Starts the program with its command line in the installer's current
// folder and waits up to one second for it to become idle for input.
// 1 when the process was created, else 0.
std::int32_t startProgram(const ProgramLaunch& launch);

}  // namespace onesetup
