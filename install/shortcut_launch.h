// The end of a successful install: the desktop shortcut, the two last log
// lines, the installed program started, and the installer gone with exit code 0.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"
#include "install/run_after_command.h"

namespace onesetup {

// The three fields of ShortcutSpec ("target|link name|description"), each
// replaced by its default when missing or empty: softwareName\softwareName.exe,
// softwareName, and softwareName + " - 桌面快捷图标".
struct ShortcutParts {
    GbkText target;       // relative to the TargetFolder
    GbkText linkName;     // without ".lnk"
    GbkText description;
};
ShortcutParts shortcutParts(const GbkText& shortcutSpec, const GbkText& softwareName);

// Creates the shortcut, logs, hides the window, starts the installed program,
// waits one second and ends the program with exit code 0. Never returns.
[[noreturn]] void createShortcutAndLaunch();

// The current user's desktop folder with a trailing backslash, or the empty text.
GbkText desktopFolder();

// Saves a shell link at linkPath (".lnk" appended when the path holds no ".")
// to target, shown normally, with the description. 1 when saved, else 0.
std::int32_t createShortcut(const GbkText& linkPath, const GbkText& target, const GbkText& description);

// Starts the program with its command line in the installer's current
// folder and waits up to one second for it to become idle for input.
// 1 when the process was created, else 0.
std::int32_t startProgram(const ProgramLaunch& launch);

}  // namespace onesetup
