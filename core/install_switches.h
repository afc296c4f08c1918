// The installer's command line: the switches an administrator gives for an
// unattended install, and the one table of them that the installer's help and
// the packer's inspect both show. Portable: it only reads the text.
//
//   Setup.exe /S /NORUN /LOG=C:\logs\setup.log /D=C:\Program Files\Some App
//
// Switches are case-insensitive. /D= must come last: the folder is the rest of
// the line, spaces included, with no quotes needed (quotes around the whole
// folder are taken off). Other values may be quoted when they hold spaces.
#pragma once

#include <string_view>

#include "core/gbk_text.h"

namespace onesetup {

struct InstallSwitches {
    bool silent = false;             // /S: no window, no message box; the result is the exit code
    bool noRun = false;              // /NORUN: the program is not started after the install
    bool help = false;               // /?: the switches are shown, nothing is installed
    std::wstring_view targetFolder;  // /D=: empty when not given
    std::wstring_view logFile;       // /LOG=: empty when not given
    // The first argument that is no switch of ours, as given; empty when the
    // line holds none. Nothing is installed when it is set.
    std::wstring_view unknown;
};

// The switches in the arguments (the command line after the program's name).
// The views point into `arguments`.
InstallSwitches parseInstallSwitches(std::wstring_view arguments);

// The arguments of a whole command line as the system gives it: what follows
// the program's name (quoted or not) and the blanks after it.
std::wstring_view argumentsOf(std::wstring_view commandLine);

// The exit codes of a silent install (/S). A run with the window always ends
// with 0, as it always has.
enum class SilentExit : int {
    Installed = 0,
    DamagedPackage = 1,
    BadCommandLine = 2,
    FolderNotWritable = 3,
    UnpackingFailed = 4,
    Cancelled = 5,
};

// One switch as the help shows it: its form and what it does, in Chinese for
// the installer's message box (GBK) and in English for the packer.
struct SwitchDescription {
    const char* form;
    const char* chinese;
    const char* english;
};
extern const SwitchDescription installSwitchTable[5];

}  // namespace onesetup
